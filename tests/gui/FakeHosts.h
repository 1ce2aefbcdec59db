/*
 * Two recording hosts and a desktop builder for widget tests. FakeMainHost answers the main
 * window's setting queries from its public fields and appends each JobRequest to `requests`
 * instead of running it. Its RunPreferences acts as the Preferences dialog: only when
 * `preferencesOk` is set does it copy the `...AfterPreferences` fields into the live settings, so
 * a test sets both before calling the window's Preferences. FakeJobHost collects message texts and
 * added paths under one mutex and counts idle calls. QuietDesktop gives a main window a Desktop
 * that registers nothing and has no tray.
 */
#pragma once
// Stand-ins for the application object in the widget tests: record the
// requests and messages instead of running jobs or opening boxes.
#include "gui/CTervaxDlg.h"
#include "gui/IMainWindowHost.h"
#include "engine/IJobHost.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tervax::test {

class FakeMainHost : public IMainWindowHost {
public:
    int NewFileSetting() const override { return newFile; }
    int ContextMenuSetting() const override { return contextMenu; }
    int TraySetting() const override { return tray; }
    std::string HotKeySetting() const override { return hotKey; }
    bool GnomeShortcutSetting() const override { return gnomeShortcut; }
    int BusyCount() const override { return busy; }
    void ProcessRequest(const engine::JobRequest& request) override { requests.push_back(request); }
    std::string ProgramPath() const override { return "/opt/tervax/tervax"; }
    std::string StorePath() const override { return storePath; }
    std::string CommandLine() const override { return commandLine; }
    std::string WebSite() const override { return "https://www.kelmora.com/"; }
    // Returns false and leaves every setting as it was when `preferencesOk` is false, like a
    // cancelled dialog.
    bool RunPreferences(QWidget*) override
    {
        if (!preferencesOk) return false;
        tray = trayAfterPreferences;
        hotKey = hotKeyAfterPreferences;
        gnomeShortcut = gnomeShortcutAfterPreferences;
        return true;
    }

    int newFile = 0;
    int contextMenu = 0;
    // Tray is on by default; the start-hidden tests set 0 to make hiding depend on the hot key
    // alone.
    int tray = 1;
    int busy = 0;
    std::string storePath;
    std::string commandLine = "\"/opt/tervax/tervax\"";
    bool preferencesOk = false;
    int trayAfterPreferences = 1;
    std::string hotKey = "Ctrl+L";
    std::string hotKeyAfterPreferences = "Ctrl+L";
    bool gnomeShortcut = false;
    bool gnomeShortcutAfterPreferences = false;
    std::vector<engine::JobRequest> requests;
};

class FakeJobHost : public engine::IJobHost {
public:
    // Title and icon are dropped; only the text is kept, under the same mutex that guards `added`.
    void ShowMessage(const std::string& text, const std::string&, engine::MessageIcon) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(text);
    }
    void AddItem(const std::string& plainPath) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        added.push_back(plainPath);
    }
    // Counted on the atomic alone, without taking the mutex.
    void JobsIdle() override { ++idleCalls; }
    std::atomic<int>& BusyCounter() override { return busy; }
    std::string ArchivePassword() override { return "Rxpe4083QWZN71ku905HTB6"; }

    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::string> added;
    std::atomic<int> busy{0};
    std::atomic<int> idleCalls{0};
};

// A desktop for a main window under test: nothing is registered with the
// shell and no notification area is shown; the hot key is grabbed only
// when asked.
inline CTervaxDlg::Desktop QuietDesktop(bool grabHotKey)
{
    // Class registration is a no-op and the tray always reports unavailable; only `grabHotKey`
    // varies between callers.
    CTervaxDlg::Desktop desktop;
    desktop.registerClass = [](const std::string&) {};
    desktop.trayAvailable = [] { return false; };
    desktop.grabHotKey = grabHotKey;
    return desktop;
}

}  // namespace tervax::test
