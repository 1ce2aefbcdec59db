#pragma once
// The application object: one running copy per user, the settings, the
// program password at start, the hidden job window and the main window.
// A command line forwarded from a later copy is read once, in
// ProcessCommand, into a request; the main window hands its requests over
// typed. Either way ProcessRequest gives them to the job window.
#include "gui/IMainWindowHost.h"
#include "core/CSingleInstanceApp.h"
#include "core/CTervaxSettings.h"
#include "core/SessionKey.h"
#include "engine/IJobHost.h"
#include "engine/JobRequest.h"
#include "gui/CJobMessages.h"

#include <QApplication>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class CTervaxDlg;
class CWQDemoDlg;

namespace detail {
// Placed between the single-instance base and QApplication: a later copy
// that forwarded its command line shows nothing, so it needs no display.
struct LaterCopyPlatform {
    explicit LaterCopyPlatform(const CSingleInstanceApp& instance);
};
}  // namespace detail

class CTervaxApp : public CSingleInstanceApp,
                   private detail::LaterCopyPlatform,
                   public QApplication,
                   public IMainWindowHost,
                   public engine::IJobHost {
public:
    // `commandLine` is the process's command line as the command syntax has it.
    CTervaxApp(int& argc, char** argv, const std::string& commandLine);
    ~CTervaxApp() override;

    static CTervaxApp* Instance();
    // Names the application to the desktop (needs a QGuiApplication).
    static void SetIdentity();

    // The start-up sequence; runs the main window until it ends. Returns
    // false (the process then ends) in every case, as a dialog program does.
    bool InitInstance();
    // Writes the settings when they were read at start; the exit code.
    int ExitInstance();
    // A complete command line (program path included) as a job request.
    void ProcessCommand(const std::string& commandLine);

    CTervaxSettings& Settings() { return m_settings; }
    bool PasswordAccepted() const { return m_passwordAccepted; }
    CWQDemoDlg* JobWindow() const { return m_jobWindow.get(); }
    CTervaxDlg* MainWindow() const { return m_mainWindow.get(); }

    // IMainWindowHost
    int NewFileSetting() const override { return m_settings.newFile; }
    int ContextMenuSetting() const override { return m_settings.contextMenu; }
    int TraySetting() const override { return m_settings.tray; }
    std::string HotKeySetting() const override { return m_settings.hotKey; }
    bool GnomeShortcutSetting() const override { return m_settings.gnomeShortcut != 0; }
    int BusyCount() const override { return m_busy.load(); }
    std::string ProgramPath() const override { return m_settings.programPath; }
    std::string StorePath() const override { return m_settings.storePath; }
    std::string CommandLine() const override { return GetCommandLine(); }
    std::string WebSite() const override { return m_webSite; }
    bool RunPreferences(QWidget* parent) override;
    void ProcessRequest(const engine::JobRequest& request) override;

    // engine::IJobHost (called from worker threads; each call is queued to
    // the user-interface thread, never waited for)
    void ShowMessage(const std::string& text, const std::string& caption, engine::MessageIcon icon) override;
    void AddItem(const std::string& plainPath) override;
    void JobsIdle() override;
    std::atomic<int>& BusyCounter() override { return m_busy; }
    std::string ArchivePassword() override { return m_archivePassword; }
    bool StrongProtection() override { return m_strong.load(); }
    CZipSecret ArchiveKey() override { return m_sessionKey.Copy(); }
    bool AllowUnproven(const std::string& archivePath, const std::string& question) override;
    bool AllowOtherOwner(const std::string& archivePath, const std::string& question) override;
    tervax::SessionKey& Session() { return m_sessionKey; }

protected:
    void OnSecondInstance(const std::string& commandLine) override;

private:
    // A forwarded command line, on the GUI thread: run at once once the
    // main window has started, kept until then.
    void TakeForwarded(const std::string& commandLine);
    // Shows the job window with the request (nullopt: a command line that
    // named no item); nothing before the main window runs or after it ended.
    void HandOver(const std::optional<engine::JobRequest>& request);
    bool AskPassword();
    // The recovery offered at first run; true when the key was recovered.
    bool OfferRecovery();
    void ReadWebSite();
    // SIGTERM and SIGINT (session end, kill) end the program as Exit does,
    // once no job runs, so the list and the settings are saved.
    void CatchTermination();
    void EndWhenIdle();

    CTervaxSettings m_settings;
    std::string m_archivePassword;
    tervax::SessionKey m_sessionKey;
    std::atomic<bool> m_strong{false};  // the protection setting, as the jobs read it
    std::string m_webSite;
    bool m_saveOnExit = false;
    bool m_passwordAccepted = true;
    // Forwarded command lines that arrived before the main window had
    // started (while the password is asked, say), in arrival order.
    std::deque<std::string> m_pendingForwarded;
    bool m_takingForwarded = false;
    std::atomic<int> m_busy{0};
    // Asks `question` (yes or no) unless the user already allowed
    // `archivePath` in `allowed`; a yes is kept there.
    bool AskOnce(std::set<std::string>& allowed, const std::string& archivePath, const std::string& question);
    // Unsealed archives, and archives of other users, the user said to
    // unlock anyway: asked once each.
    std::mutex m_consentMutex;
    std::set<std::string> m_allowedUnproven;
    std::set<std::string> m_allowedOtherOwner;
    std::unique_ptr<CWQDemoDlg> m_jobWindow;
    std::unique_ptr<CTervaxDlg> m_mainWindow;
    // Jobs' messages: one box per batch, never a wait on a worker.
    CJobMessages m_jobMessages;
};
