#pragma once
// Base of the application object: runs the single-instance handshake at
// construction and hands each command line forwarded by a later copy to
// OnSecondInstance, once and in arrival order. A later copy adds the
// desktop's activation token of its start to the line it forwards
// (tervax::WithActivationToken).
//
// OnSecondInstance is called on the single-instance listener thread; the
// GUI application overrides it and queues the line to its own thread. A
// derived class calls StartForwarding() once it is fully constructed (lines
// that arrive earlier wait), and StopForwarding() when it stops taking
// requests, at the latest first thing in its destructor, so no call reaches
// a half-destroyed object. StopForwarding is final: copies started after it
// become the next first copy once this process has ended.
#include "platform/SingleInstance.h"

#include <string>

class CSingleInstanceApp {
public:
    // `commandLine` is this process's own command line (BuildCommandLine);
    // `identifier` names the lock and socket shared by every copy.
    explicit CSingleInstanceApp(const std::string& commandLine, const std::string& identifier);
    explicit CSingleInstanceApp(const std::string& commandLine);
    virtual ~CSingleInstanceApp();
    CSingleInstanceApp(const CSingleInstanceApp&) = delete;
    CSingleInstanceApp& operator=(const CSingleInstanceApp&) = delete;

    bool IsFirstInstance() const { return m_instance.IsFirstInstance(); }
    // In a later copy: whether the running copy acknowledged the command line.
    bool Forwarded() const { return m_instance.Forwarded(); }
    // Why the handshake could not run at all (no usable runtime folder, say);
    // empty when it ran. Neither first copy nor forwarded then.
    const std::string& InstanceError() const { return m_error; }
    const std::string& GetCommandLine() const { return m_commandLine; }

    void StartForwarding();
    void StopForwarding();

protected:
    virtual void OnSecondInstance(const std::string& commandLine);

private:
    std::string m_commandLine;
    std::string m_error;
    platform::SingleInstance m_instance;
};
