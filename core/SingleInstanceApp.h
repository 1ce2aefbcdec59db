#pragma once
// The single-instance handshake of the application object: elects the first
// copy of the program for the user and, in a later copy, forwards its
// command line to the first one.
#include "platform/SingleInstance.h"

#include <string>

class SingleInstanceApp {
public:
    SingleInstanceApp() = default;
    virtual ~SingleInstanceApp() = default;
    SingleInstanceApp(const SingleInstanceApp&) = delete;
    SingleInstanceApp& operator=(const SingleInstanceApp&) = delete;

    // Returns true in the first copy. A later copy has forwarded
    // `commandLine` when it returns (see Forwarded).
    bool Create(const std::string& identifier, const std::string& commandLine);
    bool IsFirstInstance() const;
    bool Forwarded() const;
    // Where forwarded command lines go (first copy); lines that arrive
    // before it is set are kept for it.
    void SetReceiver(platform::SingleInstance::Receiver receiver);
    // No more command lines (the process is ending); see SingleInstance.
    void StopServing();

private:
    platform::SingleInstance m_instance;
};
