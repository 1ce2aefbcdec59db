#pragma once
// One running copy per user. The first copy holds an exclusive flock on
// $XDG_RUNTIME_DIR/tervax-<id>.lock and listens on the Unix socket
// tervax-<id>.sock beside it; a later copy sends its command line there and
// waits for the acknowledgement. Only peers of the same uid are served.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SingleInstance {
public:
    // Called on the listener thread, once per forwarded command line, in
    // arrival order; the sender gets its acknowledgement after it returns.
    using Receiver = std::function<void(const std::string& commandLine)>;

    SingleInstance();
    ~SingleInstance();  // stops listening, removes the socket, drops the lock
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Elects the first copy for `identifier` (a GUID in braces). A later copy
    // forwards `commandLine` and learns whether that was acknowledged.
    // Returns true when this process is the first copy.
    bool Create(const std::string& identifier, const std::string& commandLine);
    bool IsFirstInstance() const;
    // For a later copy: whether the first copy acknowledged the command line.
    bool Forwarded() const;

    // First copy: command lines received before a receiver is set are kept
    // and handed over, in order, when it is set. Waits for a delivery in
    // progress; must not be called from inside the receiver.
    void SetReceiver(Receiver receiver);
    // First copy, on its way out: no more command lines are taken (the
    // socket goes away), but the lock stays until destruction. A copy
    // started meanwhile waits for the lock and becomes the next first copy,
    // so its request is not acknowledged and then dropped.
    void StopServing();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The command line as Windows would pass it, rebuilt from argv: the program
// path in double quotes, then each argument after a blank; a "-key:value"
// argument whose value holds a blank gets the value in double quotes.
// Returns false with a message when an argument holds a double quote, which
// the command syntax cannot carry.
bool BuildCommandLine(const std::string& programPath, const std::vector<std::string>& args,
                      std::string& commandLine, std::string& error);

}  // namespace platform
