#include "gui/CTervaxApp.h"

#include "gui/ActivationToken.h"
#include "gui/CTervaxDlg.h"
#include "gui/CWQDemoDlg.h"
#include "gui/GuiThread.h"
#include "core/CPJRegistry.h"
#include "gui/controls/CResources.h"
#include "core/ArchiveKeys.h"
#include "core/CCmdLineParser.h"
#include "core/CommandTexts.h"
#include "core/ProductName.h"
#include "engine/JobRequest.h"
#include "gui/CPassword.h"
#include "gui/CRecoverDialog.h"
#include "gui/CPreferences.h"
#include "gui/CSetPassword.h"
#include "gui/controls/CMessageBox.h"
#include "gui/controls/CrossThreadCall.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>


namespace {

CTervaxApp* g_app = nullptr;
int g_signalFds[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFds[0], &byte, 1);
}

const char* const kDefaultWebSite = "https://www.kelmora.com/";

}  // namespace

detail::LaterCopyPlatform::LaterCopyPlatform(const CSingleInstanceApp& instance)
{
    // A copy that could not hand its command line over tells the user in a
    // box (see main), where the session has a display.
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!instance.IsFirstInstance() && (instance.Forwarded() || !display)) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

CTervaxApp::CTervaxApp(int& argc, char** argv, const std::string& commandLine)
    : CSingleInstanceApp(commandLine), detail::LaterCopyPlatform(static_cast<const CSingleInstanceApp&>(*this)), QApplication(argc, argv),
      m_jobMessages(this, [this] { return m_busy.load() == 0 && (!m_jobWindow || m_jobWindow->UnfinishedJobs() == 0); })
{
    m_jobMessages.SetParent([this]() -> QWidget* {
        return m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.get() : nullptr;
    });
    g_app = this;
    setQuitOnLastWindowClosed(false);  // the main window may hide into the tray
    SetIdentity();
}

void CTervaxApp::SetIdentity()
{
    // No display name: the platform would append it to every caption.
    QCoreApplication::setApplicationName(QStringLiteral("tervax"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kelmora.tervax"));
    QGuiApplication::setWindowIcon(CResources::Icon(Res::IDR_MAINFRAME));
}

CTervaxApp::~CTervaxApp()
{
    StopForwarding();
    m_mainWindow.reset();
    m_jobWindow.reset();
    g_app = nullptr;
}

CTervaxApp* CTervaxApp::Instance()
{
    return g_app;
}

bool CTervaxApp::InitInstance()
{
    if (!IsFirstInstance()) return false;

    m_settings.ExchangeSettings(true);
    m_archivePassword = m_settings.archivePassword;
    m_strong = m_settings.protection == 1;
    ReadWebSite();
    m_saveOnExit = true;
    StartForwarding();

    m_passwordAccepted = false;
    if (!AskPassword()) return false;
    // With a key, only the program turns strong protection off.
    if (tervax::ArchiveKeys::KeepStrongIfChangedOutside(m_settings, m_sessionKey.Copy())) {
        m_strong = true;
        std::string text = tervax::ArchiveKeys::kChangedOutside;
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        CMessageBox::Show(nullptr, QString::fromUtf8(tervax::kProductName), QString::fromStdString(text + "."),
                          CMessageBox::Icon::Warning);
    }
    m_passwordAccepted = true;

    m_jobWindow = std::make_unique<CWQDemoDlg>(*this, [this] {
        if (m_mainWindow) m_mainWindow->ShowForLaterCopy();
    });
    m_jobWindow->StartQueue();

    m_mainWindow = std::make_unique<CTervaxDlg>(*this);
    CatchTermination();
    QEventLoop loop;
    QObject::connect(m_mainWindow.get(), &CTervaxDlg::ended, &loop, &QEventLoop::quit);
    m_mainWindow->Initialize();
    m_mainWindow->show();  // stays hidden when started with -startup or -path:
    // Several files chosen in a file manager start one copy each at the same
    // moment: the first copy's own path is a job now, and the files the
    // others handed over while the password was asked follow in order.
    m_takingForwarded = true;
    while (!m_pendingForwarded.empty()) {
        const std::string line = std::move(m_pendingForwarded.front());
        m_pendingForwarded.pop_front();
        ProcessCommand(line);
    }
    if (!m_mainWindow->HasEnded()) loop.exec();
    // Copies started from now on wait for this process to end instead of
    // handing a request to a program that no longer takes them.
    StopForwarding();
    m_takingForwarded = false;

    // Running jobs finish (their rows and the list keep updating) before
    // the list is written, so the store holds what they left on disk.
    m_jobWindow->Shutdown();
    m_mainWindow->SaveStore();
    m_jobWindow.reset();
    m_mainWindow.reset();
    return false;
}

void CTervaxApp::CatchTermination()
{
    if (g_signalFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, m_mainWindow.get());
    QObject::connect(notifier, &QSocketNotifier::activated, m_mainWindow.get(), [this] {
        char buffer[16];
        [[maybe_unused]] const auto n = ::read(g_signalFds[1], buffer, sizeof buffer);
        EndWhenIdle();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void CTervaxApp::EndWhenIdle()
{
    if (!m_mainWindow || m_mainWindow->HasEnded()) return;
    if (m_busy.load() != 0 || m_mainWindow->HandingOver()) {
        QTimer::singleShot(200, m_mainWindow.get(), [this] { EndWhenIdle(); });
        return;
    }
    m_mainWindow->ExitFromMenu();
}

int CTervaxApp::ExitInstance()
{
    if (m_saveOnExit) m_settings.ExchangeSettings(false);
    return 0;
}

namespace {

// Reads one line (the password) from the descriptor named by
// TERVAX_PASSWORD_FD and closes it; false when the variable is not set.
bool ReadPasswordFromInheritedFd(std::string& password)
{
    const char* name = std::getenv("TERVAX_PASSWORD_FD");
    if (!name) return false;
    char* end = nullptr;
    const long fd = std::strtol(name, &end, 10);
    ::unsetenv("TERVAX_PASSWORD_FD");
    if (end == name || *end != '\0' || fd < 3 || fd > 65535) return false;
    char c;
    while (password.size() < 1024) {
        const ssize_t n = ::read(static_cast<int>(fd), &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        password.push_back(c);
    }
    ::close(static_cast<int>(fd));
    return true;
}

}  // namespace

bool CTervaxApp::OfferRecovery()
{
    // First run, started on a strong archive (settings lost, or archives
    // from another computer): the recovery key sets everything up.
    if (tervax::ArchiveKeys::PasswordIsSet(m_settings))
        return false;
    const auto request = engine::JobRequest::FromCommandLine(GetCommandLine(), engine::JobOrigin::CommandLine);
    if (!request || request->path.empty())
        return false;
    const std::string archive = request->paths.archive;
    if (!tervax::ArchiveKeys::IsStrongArchive(archive))
        return false;
    CRecoverDialog dialog(nullptr, archive, m_settings, m_sessionKey);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_strong = m_settings.protection == 1;
    return true;
}

bool CTervaxApp::AskPassword()
{
    if (OfferRecovery())
        return true;
    std::unique_ptr<CPasswordDialog> dialog;
    if (!tervax::ArchiveKeys::PasswordIsSet(m_settings))
        dialog = std::make_unique<CSetPassword>(false, nullptr, m_settings, m_sessionKey);
    else
        dialog = std::make_unique<CPassword>(nullptr, m_settings, m_sessionKey);

    // Unattended runs (the end-to-end tests) type the password through an
    // inherited pipe named by TERVAX_PASSWORD_FD, never through the
    // environment, which other processes of the user can read. It is checked
    // like a typed one.
    std::string typed;
    if (ReadPasswordFromInheritedFd(typed)) {
        const QString text = QString::fromUtf8(typed.data(), static_cast<int>(typed.size()));
        QTimer::singleShot(0, dialog.get(), [d = dialog.get(), text] {
            if (d->CurrentEdit()->isVisible()) d->CurrentEdit()->setText(text);
            if (d->NewEdit()->isVisible()) {
                d->NewEdit()->setText(text);
                d->ConfirmEdit()->setText(text);
            }
            d->accept();
        });
    }
    return dialog->exec() == QDialog::Accepted;
}

void CTervaxApp::ReadWebSite()
{
    m_webSite = kDefaultWebSite;
    CPJRegistry reg(m_settings, true);
    reg.SetSection(CTervaxSettings::kSection);
    std::string site;
    reg.ExchangeString("WebSite", site);
    if (!site.empty()) m_webSite = site;
}

void CTervaxApp::ProcessCommand(const std::string& commandLine)
{
    const CCmdLineParser parser(commandLine);
    // The window raised for this line may come to the front with the token
    // the later copy was started with.
    const ActivationToken token(parser.GetValue(tervax::kActivationSwitch));
    if (m_passwordAccepted && m_mainWindow && !m_mainWindow->HasEnded() && m_mainWindow->TakeHotKeyLine(commandLine))
        return;
    // A file manager's selection arrives as one command: one job per item.
    const auto requests = engine::JobRequest::AllFromCommandLine(commandLine, engine::JobOrigin::CommandLine);
    if (requests.empty())
        HandOver(std::nullopt);
    for (const auto& request : requests)
        HandOver(request);
}

void CTervaxApp::ProcessRequest(const engine::JobRequest& request)
{
    HandOver(request);
}

void CTervaxApp::HandOver(const std::optional<engine::JobRequest>& request)
{
    if (!m_passwordAccepted || !m_jobWindow || !m_mainWindow || m_mainWindow->HasEnded()) return;
    m_jobWindow->HandOver(request);
}

void CTervaxApp::OnSecondInstance(const std::string& commandLine)
{
    // Called on the listener thread: the line is handled on the GUI thread,
    // in arrival order.
    crossthread::Queue(static_cast<QApplication*>(this), [this, commandLine] { TakeForwarded(commandLine); });
}

void CTervaxApp::TakeForwarded(const std::string& commandLine)
{
    // The copy that sent the line has been answered and has ended, so the
    // line is kept rather than dropped while the program is not ready yet.
    // A cancelled password ends the program, and the kept lines with it.
    if (m_takingForwarded)
        ProcessCommand(commandLine);
    else
        m_pendingForwarded.push_back(commandLine);
}

bool CTervaxApp::RunPreferences(QWidget* parent)
{
    CPreferences dialog(parent, m_settings, &m_sessionKey);
    if (m_mainWindow) {
        dialog.SetTrayNote(m_mainWindow->TrayNote());
        dialog.SetHotKeyNote(m_mainWindow->HotKeyNote());
        dialog.OfferGnomeShortcut(m_mainWindow->GnomeShortcutOffered());
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_strong = m_settings.protection == 1;
    return accepted;
}

void CTervaxApp::ShowMessage(const std::string& text, const std::string& caption, engine::MessageIcon icon)
{
    m_jobMessages.Add({text, caption, icon});
}

bool CTervaxApp::AllowUnproven(const std::string& archivePath, const std::string& question)
{
    return AskOnce(m_allowedUnproven, archivePath, question);
}

bool CTervaxApp::AllowOtherOwner(const std::string& archivePath, const std::string& question)
{
    return AskOnce(m_allowedOtherOwner, archivePath, question);
}

bool CTervaxApp::AskOnce(std::set<std::string>& allowed, const std::string& archivePath, const std::string& question)
{
    std::lock_guard guard(m_consentMutex);
    if (allowed.count(archivePath))
        return true;
    bool yes = false;
    const auto ask = [&] {
        yes = CMessageBox::Ask(m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.get() : nullptr,
                               QString::fromUtf8(tervax::kProductName), QString::fromStdString(question));
    };
    // The one call a job waits for: nothing may be written before the user
    // has answered. The window thread never waits for this worker but at
    // shutdown, and it serves events while it does, so the wait ends.
    if (QThread::currentThread() == thread())
        ask();
    else
        crossthread::RunAndWait(this, ask);
    if (yes)
        allowed.insert(archivePath);
    return yes;
}

void CTervaxApp::AddItem(const std::string& plainPath)
{
    app::PostToGuiThread(static_cast<QApplication*>(this), [this, plainPath] {
        if (m_mainWindow) m_mainWindow->AddItem(plainPath);
    });
}

void CTervaxApp::JobsIdle()
{
    app::PostToGuiThread(static_cast<QApplication*>(this), [this] {
        if (m_jobWindow) m_jobWindow->HideIfIdle();
    });
    m_jobMessages.BatchEnded();
}
