#include "gui/CTervaxDlg.h"

#include "gui/DesktopShortcut.h"
#include "gui/CPreferences.h"
#include "gui/GlobalHotKey.h"
#include "gui/IMainWindowHost.h"
#include "core/ItemPaths.h"
#include "core/CCmdLineParser.h"
#include "core/CommandTexts.h"
#include "engine/Locker.h"
#include "gui/controls/CResources.h"
#include "gui/controls/CGridCtrl.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CMessageBox.h"
#include "gui/controls/CStaticText.h"
#include "gui/controls/CSystemImageList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStorageInfo>
#include <QSystemTrayIcon>
#include <QTimer>

#include "desktop/CSystemEntries.h"
#include "desktop/RegisterLockedItemClass.h"
#include "platform/XdgDirs.h"
#include "core/ProductName.h"

#include <cstdio>

namespace {

const char* const kCaption = "Tervax Security 2.0.5724.0 - Kelmora, Inc.";

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A picker opened by the hot key over another program's window, or for a
// later copy, asks to come to the front once it shows (on Wayland with the
// token the later copy handed over).
void ActivateWhenShown(QFileDialog& dialog)
{
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.activateWindow(); });
}

std::vector<std::string> DefaultPickFiles(QWidget* parent)
{
    const auto dialog = CTervaxDlg::MakeFilesPicker(parent);
    ActivateWhenShown(*dialog);
    std::vector<std::string> out;
    if (dialog->exec() != QDialog::Accepted) return out;
    for (const auto& f : dialog->selectedFiles()) out.push_back(LocalPath(f));
    return out;
}

std::optional<std::string> DefaultPickFolder(QWidget* parent)
{
    const auto dialog = CTervaxDlg::MakeFolderPicker(parent);
    ActivateWhenShown(*dialog);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const auto files = dialog->selectedFiles();
    return files.isEmpty() ? std::string() : LocalPath(files.front());
}

// The main window is built on a dialog class, but it is the program's main
// window: screen readers must not announce it as a dialog.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("CTervaxDlg") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

// Drops are taken as copies or links only: a source told that its items
// were moved may delete them.
bool AcceptCopyOrLink(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) return false;
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

}  // namespace

CTervaxDlg::CTervaxDlg(IMainWindowHost& host, QWidget* parent)
    : CBannerDialog(444, 282, parent), m_host(host), m_programPath(host.ProgramPath())
{
    static const bool accessibleAsWindow = (QAccessible::installFactory(MainWindowAccessible), true);
    (void)accessibleAsWindow;
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    SetResizable(true);  // the template has a sizing border
    setAcceptDrops(true);

    m_desktop.pickFiles = DefaultPickFiles;
    m_desktop.pickFolder = DefaultPickFolder;
    m_desktop.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    m_desktop.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    m_desktop.gnomeShortcutAvailable = [] { return tervax::shell::CSystemEntries::GnomeShortcutAvailable(); };
    m_desktop.gnomeShortcut = [this](bool on, const std::string& hotKey) {
        return tervax::shell::CSystemEntries(m_programPath).ApplyGnomeShortcut(on, hotKey);
    };
    m_desktop.registerClass = [](const std::string& command) {
        tervax::shell::RegisterLockedItemClass(app::kLockedSuffix, tervax::shell::kLockedItemClass, command, [](const std::string& text) {
            CMessageBox::Show(nullptr, QString::fromUtf8(tervax::kProductName), QString::fromStdString(text));
        });
    };

    m_dropHint = AddControl<CStaticText>(IDC_DROP_HINT, QString::fromUtf8("Faites glisser des fichiers et des dossiers ici ..."));
    m_dropHint->SetBold(true);
    // 13 logical units is the height of the character cell, as the
    // Windows font height is, not the size of the letters.
    for (int pixels = 13; pixels > 6; --pixels) {
        m_dropHint->SetFontHeight(pixels);
        if (QFontMetrics(m_dropHint->font()).height() <= 13) break;
    }
    Place(m_dropHint, 7, 16, 171, 8);

    m_grid = new CGridCtrl(this);
    m_grid->setObjectName(QString::number(IDC_GRID));
    m_grid->setAccessibleName(QStringLiteral("Protected items"));
    m_grid->setAccessibleDescription(m_dropHint->text());
    Place(m_grid, 7, 33, 430, 214);

    MakeButton(IDC_LOCK, QStringLiteral("Verrouiller"), Res::IDI_LOCKED, QStringLiteral("Lock selected items"),
               190, 9, 63, 20);
    MakeButton(IDC_UNLOCK, QString::fromUtf8("Déverrouiller"), Res::IDI_UNLOCKED,
               QStringLiteral("Unlock selected items"), 268, 9, 66, 20);
    MakeButton(IDC_ADD_FOLDER, QStringLiteral(" "), Res::IDI_ADD_FOLDER, QStringLiteral("Add folder to the list "),
               352, 9, 26, 20);
    MakeButton(IDC_ADD_FILES, QStringLiteral(" "), Res::IDI_ADD_FILE, QStringLiteral("Add files to the list "),
               381, 9, 26, 20);
    MakeButton(IDC_REMOVE, QStringLiteral(" "), Res::IDI_REMOVE, QStringLiteral("Remove selected files from list "),
               411, 9, 26, 20);
    MakeButton(IDC_PREFERENCES, QString::fromUtf8("Préférences"), Res::IDI_PREFERENCES,
               QStringLiteral("Open preferences dialog "), 256, 254, 62, 20);
    MakeButton(IDC_HELP, QStringLiteral("Aide"), Res::IDI_HELP, QStringLiteral("Launch help dialog "), 334, 254, 45,
               20);
    MakeButton(IDC_QUIT, QStringLiteral("Quitter"), Res::IDI_QUIT, QStringLiteral("Exit application "), 394, 254, 43,
               20);
    MakeSeparator(261, 14, 1, 12);
    MakeSeparator(339, 14, 1, 12);
    MakeSeparator(326, 258, 1, 12);
    MakeSeparator(386, 259, 1, 12);
    AttachBanner(QString::fromUtf8(tervax::kProductName), CResources::String(Res::IDS_BANNER_TEXT));
    m_gridTop = m_grid->y();
    m_gridHeight = m_grid->height();

    app::CItemList::Hooks hooks;
    hooks.request = [this](const engine::JobRequest& request) { m_host.ProcessRequest(request); };
    hooks.later = [this](std::function<void()> request) { HandOver(std::move(request)); };
    hooks.holdArchive = [](const std::string& archive) { engine::Locker::Instance().Hold(archive); };
    hooks.openFolder = [this](const std::string& folder) {
        if (m_desktop.openUrl) m_desktop.openUrl(QUrl::fromLocalFile(QFile::decodeName(folder.c_str())));
    };
    hooks.iconIndex = [](const std::string& path) { return CSystemImageList::Instance().GetIconIndex(path); };
    m_items = std::make_unique<app::CItemList>(*m_grid, m_programPath, std::move(hooks));

    BuildTrayMenu();
}

CTervaxDlg::~CTervaxDlg()
{
    RemoveTrayIcon();
}

void CTervaxDlg::SetDesktop(Desktop desktop)
{
    m_desktop = std::move(desktop);
}

CHButton* CTervaxDlg::MakeButton(int id, const QString& text, int icon, const QString& tip, int x, int y, int w, int h)
{
    auto* button = AddControl<CHButton>(id, text);
    button->SetIcon(icon);
    button->SetTooltipText(tip);
    button->setAutoDefault(false);
    button->setDefault(false);
    Place(button, x, y, w, h);
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

void CTervaxDlg::MakeSeparator(int x, int y, int w, int h)
{
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    // One plain line of one pixel: a sunken frame is drawn as a pair of
    // shaded lines that, scaled, look like brackets.
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setForegroundRole(QPalette::Mid);
    Place(line, x, y, w < 2 ? 2 : w, h);
}

void CTervaxDlg::BuildTrayMenu()
{
    m_trayMenu = new QMenu(this);
    auto add = [this](int id, const char* text) {
        QAction* action = m_trayMenu->addAction(QString::fromUtf8(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(ID_OPEN, "Open Tervax Security");
    add(ID_HIDE, "Hide Tervax Security");
    m_trayMenu->addSeparator();
    add(ID_LOAD_FOLDER, "Load folder");
    add(ID_LOAD_FILES, "Load files");
    m_trayMenu->addSeparator();
    add(ID_CONTENTS, "Contents");
    add(ID_WEB_SITE, "Web site");
    m_trayMenu->addSeparator();
    add(ID_EXIT, "Exit");
}

void CTervaxDlg::Initialize()
{
    if (m_desktop.grabHotKey) {
        m_hotKey = new GlobalHotKey(this);
        connect(m_hotKey, &GlobalHotKey::activated, this, &CTervaxDlg::HotKeyAction);
        m_desktopShortcut = new DesktopShortcut(this);
        connect(m_desktopShortcut, &DesktopShortcut::activated, this, &CTervaxDlg::HotKeyAction);
        connect(m_desktopShortcut, &DesktopShortcut::registered, this, &CTervaxDlg::LogHotKeyNote);
    }
    ApplyHotKey();

    if (m_desktop.registerClass) {
        if (const auto command = tervax::ShellCommand(m_programPath)) m_desktop.registerClass(*command);
    }

    m_newFile = m_host.NewFileSetting();
    m_contextMenu = m_host.ContextMenuSetting();
    m_traySetting = m_host.TraySetting();

    auto& images = CSystemImageList::Instance();
    const int locked = images.Add(CResources::Icon(Res::IDI_LOCKED));
    const int unlocked = images.Add(CResources::Icon(Res::IDI_UNLOCKED));
    m_grid->SetImageList(&images);
    m_items->SetupGrid(locked, unlocked);
    m_items->SetColumnWidths(m_grid->width() - 2 * m_grid->frameWidth(), 28);

    if (m_traySetting == 1) AddTrayIcon();
    setWindowIcon(CResources::Icon(Res::IDR_MAINFRAME));

    m_items->LoadStore(m_host.StorePath());

    CCmdLineParser parser(m_host.CommandLine());
    if (parser.HasKey("startup") || parser.HasKey("path")) StartHidden();
    // Every item of a selection the program was started with is a job.
    for (const std::string& path : parser.GetValues("path")) {
        if (!path.empty())
            m_host.ProcessRequest(
                engine::JobRequest::For(path, engine::Direction::FromDisk, engine::JobOrigin::CommandLine));
    }
}

void CTervaxDlg::HandOver(std::function<void()> request)
{
    // What a few rows ask is handed over at once, as always.
    constexpr int kAtOnce = 64;
    if (m_handing.empty() && m_handedThisTurn < kAtOnce) {
        if (m_handedThisTurn++ == 0)
            QTimer::singleShot(0, this, [this] { m_handedThisTurn = 0; });
        request();
        return;
    }
    m_handing.push_back(std::move(request));
    if (m_turnPending) return;
    m_turnPending = true;
    QTimer::singleShot(0, this, &CTervaxDlg::HandOverWaiting);
}

void CTervaxDlg::HandOverWaiting()
{
    m_turnPending = false;
    // A slice well below what a person notices as a pause.
    constexpr qint64 kSliceMs = 20;
    QElapsedTimer slice;
    slice.start();
    while (!m_handing.empty() && slice.elapsed() < kSliceMs) {
        const std::function<void()> request = std::move(m_handing.front());
        m_handing.pop_front();
        request();
    }
    if (m_handing.empty()) return;
    m_turnPending = true;
    QTimer::singleShot(0, this, &CTervaxDlg::HandOverWaiting);
}

void CTervaxDlg::StartHidden()
{
    // A program that has taken the password must never run unseen: it
    // hides only where the user can see it and bring it back, behind a
    // notification-area icon or, with the tray setting off, the hot key.
    // Otherwise it starts minimised.
    const bool reachable = CanHideIntoTray() || (m_traySetting == 0 && HotKeyRegistered());
    if (reachable) {
        m_visibleAllowed = false;
        return;
    }
    setWindowState(windowState() | Qt::WindowMinimized);
}

bool CTervaxDlg::SaveStore()
{
    return m_items->SaveStore(m_host.StorePath());
}

void CTervaxDlg::ApplyHotKey()
{
    const QKeySequence key =
        QKeySequence::fromString(QString::fromStdString(m_host.HotKeySetting()), QKeySequence::PortableText);
    ApplyGnomeShortcut(!key.isEmpty());
    if (!m_hotKey) return;
    m_hotKey->Unregister();
    m_desktopShortcut->Unregister();
    // Where GNOME holds the key, a grab of the program's own would take it
    // from GNOME, or fire twice.
    if (!key.isEmpty() && !m_gnomeShortcutHeld) {
        // An X11 session's own grab; elsewhere the desktop's shortcut
        // service, and only without one a grab through Xwayland, which
        // hears the key over X11 windows alone.
        if (GlobalHotKey::X11Session() || !m_desktopShortcut->Register(key)) m_hotKey->Register(key);
    }
    LogHotKeyNote();
}

void CTervaxDlg::ApplyGnomeShortcut(bool haveKey)
{
    m_gnomeShortcutHeld = false;
    if (!m_desktop.gnomeShortcut) return;
    // Outside a GNOME session the entry stays for GNOME's next one, and the
    // program holds the key as the desktop there lets it.
    if (m_host.GnomeShortcutSetting() && haveKey && GnomeShortcutOffered()) {
        // Written at every start too, so a moved program file is found.
        m_gnomeShortcutHeld = m_desktop.gnomeShortcut(true, m_host.HotKeySetting());
        m_gnomeShortcutWritten = true;
    } else if (m_gnomeShortcutWritten || (m_host.GnomeShortcutSetting() && !haveKey)) {
        // Turned off, or the hot key is none: GNOME must not run the program.
        m_desktop.gnomeShortcut(false, std::string());
        m_gnomeShortcutWritten = false;
    }
}

bool CTervaxDlg::GnomeShortcutOffered() const
{
    if (!m_desktop.gnomeShortcutAvailable) return false;
    if (!m_gnomeShortcutAvailable) m_gnomeShortcutAvailable = m_desktop.gnomeShortcutAvailable();
    return *m_gnomeShortcutAvailable;
}

void CTervaxDlg::LogHotKeyNote()
{
    if (m_desktopShortcut && m_desktopShortcut->Pending()) return;  // said when the desktop answers
    // Never silently: the log says it once, Preferences every time.
    const QString note = HotKeyNote();
    if (!note.isEmpty() && note != m_loggedHotKeyNote) {
        std::fprintf(stderr, "tervax: %s\n", note.toLocal8Bit().constData());
        m_loggedHotKeyNote = note;
    }
}

QString CTervaxDlg::HotKeyNote() const
{
    if (m_host.HotKeySetting().empty() || HotKeyRegistered()) return QString();
    if (m_host.GnomeShortcutSetting() && m_desktop.gnomeShortcut && GnomeShortcutOffered())
        return QStringLiteral("GNOME did not take the hot key as a custom shortcut: its settings could not be "
                              "written here, or GNOME has no name for this key.");
    if (m_desktopShortcut && m_desktopShortcut->Pending()) return QString();
    if (GnomeShortcutOffered())
        return QStringLiteral("This desktop offers no way for a program to hold a hot key, but GNOME can run "
                              "the program for it: choose \"%1\".")
            .arg(QString::fromUtf8(CPreferences::kGnomeShortcut));
    if (!m_hotKey) return QString();
    if (m_desktopShortcut->Using() != DesktopShortcut::Service::None)
        return QStringLiteral("The desktop did not give the hot key to the program: it may belong to another "
                              "program, or the request was declined.");
    if (m_hotKey->IsRegistered())
        return QStringLiteral("The hot key works only while a window of an X11 program has the focus: this "
                              "desktop offers no way to hold it for every program.");
    if (GlobalHotKey::X11Session())
        return QStringLiteral("The hot key is held by another program, or is not on this keyboard.");
    return QStringLiteral("This desktop offers no way to hold a hot key for every program: the hot key does "
                          "nothing here.");
}

QString CTervaxDlg::TrayNote() const
{
    if (!m_desktop.trayAvailable || m_desktop.trayAvailable()) return QString();
    return QStringLiteral("No notification area shows the icon here. GNOME shows one with the AppIndicator "
                          "extension (gnome-shell-extension-appindicator).");
}

void CTervaxDlg::HotKeyAction()
{
    AddFiles();
    BringUp();
}

bool CTervaxDlg::TakeHotKeyLine(const std::string& commandLine)
{
    if (!CCmdLineParser(commandLine).HasKey(tervax::kHotKeySwitch)) return false;
    HotKeyAction();
    return true;
}

bool CTervaxDlg::HotKeyRegistered() const
{
    return m_gnomeShortcutHeld || (m_hotKey && m_hotKey->ReachesEveryWindow()) ||
           (m_desktopShortcut && m_desktopShortcut->IsRegistered());
}

void CTervaxDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_ADD_FILES: AddFiles(); break;
    case IDC_ADD_FOLDER: AddFolder(); break;
    case IDC_LOCK: m_items->LockSelected(); break;
    case IDC_UNLOCK: m_items->UnlockSelected(); break;
    case IDC_REMOVE: m_items->RemoveSelected(); break;
    case IDC_PREFERENCES: Preferences(); break;
    case IDC_HELP: Help(); break;  // also the menu's "Contents"
    case IDC_QUIT: reject(); break;
    case ID_OPEN: BringUp(); break;
    case ID_HIDE: HideWindow(); break;
    case ID_LOAD_FOLDER:
        AddFolder();
        BringUp();
        break;
    case ID_LOAD_FILES:
        AddFiles();
        BringUp();
        break;
    case ID_WEB_SITE: WebSite(); break;
    case ID_EXIT: ExitFromMenu(); break;
    default: break;
    }
}

void CTervaxDlg::AddFiles()
{
    if (!m_desktop.pickFiles) return;
    for (const auto& path : m_desktop.pickFiles(this)) m_items->AddItem(path);
}

void CTervaxDlg::AddFolder()
{
    if (!m_desktop.pickFolder) return;
    const auto folder = m_desktop.pickFolder(this);
    if (!folder) return;
    if (folder->empty()) {
        CMessageBox::Show(this, QString::fromStdString(platform::ProgramName()),
                          QStringLiteral("Failded to get directory"), CMessageBox::Icon::Error);
        return;
    }
    m_items->AddItem(*folder);
}

void CTervaxDlg::Preferences()
{
    if (!m_host.RunPreferences(this)) return;
    m_newFile = m_host.NewFileSetting();
    m_contextMenu = m_host.ContextMenuSetting();
    // The hot key follows the setting at once.
    ApplyHotKey();
    const int tray = m_host.TraySetting();
    if (tray != m_traySetting) {
        m_traySetting = tray;
        if (tray == 1)
            AddTrayIcon();
        else
            RemoveTrayIcon();
    }
}

void CTervaxDlg::Help()
{
    const std::string file = CResources::HelpFilePath();
    if (!file.empty() && m_desktop.openUrl) m_desktop.openUrl(QUrl::fromLocalFile(QFile::decodeName(file.c_str())));
}

void CTervaxDlg::WebSite()
{
    const std::string site = m_host.WebSite();
    if (!site.empty() && m_desktop.openUrl) m_desktop.openUrl(QUrl(QString::fromStdString(site)));
}

void CTervaxDlg::AddTrayIcon()
{
    if (m_tray) return;
    m_tray = new QSystemTrayIcon(CResources::Icon(Res::IDR_MAINFRAME), this);
    m_tray->setToolTip(QString::fromUtf8(tervax::kProductName));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) BringUp();
    });
    m_tray->show();  // without a notification area this shows nothing, silently
}

void CTervaxDlg::RemoveTrayIcon()
{
    if (!m_tray) return;
    m_tray->hide();
    m_tray->setContextMenu(nullptr);
    delete m_tray;
    m_tray = nullptr;
}

void CTervaxDlg::BringUp()
{
    m_visibleAllowed = true;
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void CTervaxDlg::ShowForLaterCopy()
{
    // A window kept hidden is normally brought up from the notification
    // area or with the hot key; where neither exists, starting the program again
    // is the only way back to it.
    if (!CanHideIntoTray() && !HotKeyRegistered()) {
        BringUp();
        return;
    }
    show();  // stays hidden while showing is not allowed
    raise();
    activateWindow();
}

void CTervaxDlg::HideWindow()
{
    hide();
    m_visibleAllowed = false;
    m_cancelExits = true;
}

void CTervaxDlg::setVisible(bool visible)
{
    // While showing is not allowed, every request to show stays unanswered.
    if (visible && !m_visibleAllowed) return;
    CBannerDialog::setVisible(visible);
}

void CTervaxDlg::accept() {}

void CTervaxDlg::reject()
{
    if (m_ended) return;
    if (!m_cancelExits && CanHideIntoTray()) {
        hide();
        m_cancelExits = true;
        return;
    }
    m_cancelExits = true;
    if (m_host.BusyCount() != 0 || HandingOver()) return;
    if (m_hotKey) m_hotKey->Unregister();
    if (m_desktopShortcut) m_desktopShortcut->Unregister();
    RemoveTrayIcon();
    EndDialog();
}

bool CTervaxDlg::CanHideIntoTray() const
{
    // Without a notification area the hidden window could not be brought
    // back by a click: the close box then ends the program like "Quitter".
    return m_traySetting != 0 && m_tray && m_desktop.trayAvailable && m_desktop.trayAvailable();
}

void CTervaxDlg::ExitFromMenu()
{
    if (m_ended || m_host.BusyCount() != 0 || HandingOver()) return;
    RemoveTrayIcon();
    EndDialog();
}

void CTervaxDlg::EndDialog()
{
    m_ended = true;
    if (m_hotKey) m_hotKey->Unregister();
    if (m_desktopShortcut) m_desktopShortcut->Unregister();
    CBannerDialog::done(QDialog::Rejected);
    emit ended();
}

void CTervaxDlg::closeEvent(QCloseEvent* event)
{
    // The close box: hide into the notification area when the tray is on.
    event->ignore();
    m_cancelExits = false;
    reject();
}

void CTervaxDlg::resizeEvent(QResizeEvent* event)
{
    CBannerDialog::resizeEvent(event);
    Relayout();
}

void CTervaxDlg::Relayout()
{
    if (!m_grid || m_gridHeight == 0) return;
    const int clientWidth = width();
    m_grid->setGeometry(3, m_gridTop, clientWidth - 6, m_gridHeight);
    m_items->SetColumnWidths(clientWidth, 36);
}

void CTervaxDlg::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptCopyOrLink(event);
}

void CTervaxDlg::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptCopyOrLink(event);
}

void CTervaxDlg::dropEvent(QDropEvent* event)
{
    if (!AcceptCopyOrLink(event)) return;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) m_items->AddItem(LocalPath(url.toLocalFile()));
    }
}

std::unique_ptr<QFileDialog> CTervaxDlg::MakeFilesPicker(QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Open"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Shortcuts (symbolic links) are returned as themselves. The desktop's
    // own dialog (the portal's file chooser where there is one) is used
    // where the platform offers it; it is given the caption as well.
    dialog->setOptions(QFileDialog::DontResolveSymlinks);
    return dialog;
}

std::unique_ptr<QFileDialog> CTervaxDlg::MakeFolderPicker(QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Select a folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // Rooted at the computer: the file system's root, with the home folder
    // and the mounted volumes at hand (the places apply where Qt's own
    // dialog stands in for the desktop's).
    dialog->setDirectory(QStringLiteral("/"));
    QList<QUrl> places{QUrl::fromLocalFile(QStringLiteral("/")), QUrl::fromLocalFile(QDir::homePath())};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        const bool removable = root.startsWith(QLatin1String("/media/")) ||
                               root.startsWith(QLatin1String("/run/media/")) || root.startsWith(QLatin1String("/mnt/"));
        if (volume.isValid() && volume.isReady() && removable) places << QUrl::fromLocalFile(root);
    }
    dialog->setSidebarUrls(places);
    return dialog;
}

void CTervaxDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
