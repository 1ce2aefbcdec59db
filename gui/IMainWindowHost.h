#pragma once
// What the main window needs of the application object: the settings it
// copies, the busy counter, the request entry point and the program's
// paths. The application implements it; tests give a fake of their own.
#include <string>

#include "engine/JobRequest.h"

class QWidget;

class IMainWindowHost {
public:
    virtual ~IMainWindowHost() = default;

    virtual int NewFileSetting() const = 0;
    virtual int ContextMenuSetting() const = 0;
    virtual int TraySetting() const = 0;
    // The hot key as key names joined by "+" ("Ctrl+L"); empty for none.
    virtual std::string HotKeySetting() const = 0;
    // The hot key is to be a GNOME custom shortcut.
    virtual bool GnomeShortcutSetting() const = 0;
    // Jobs that have started and not finished.
    virtual int BusyCount() const = 0;
    // Hands a request to the job window.
    virtual void ProcessRequest(const engine::JobRequest& request) = 0;
    virtual std::string ProgramPath() const = 0;
    virtual std::string StorePath() const = 0;
    // The process's own command line, rebuilt as the command syntax has it.
    virtual std::string CommandLine() const = 0;
    virtual std::string WebSite() const = 0;
    // Runs the preferences dialog; true when it ended with OK (the settings
    // then hold the new values).
    virtual bool RunPreferences(QWidget* parent) = 0;
};
