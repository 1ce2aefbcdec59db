#include "platform/SingleInstance.h"

#include "platform/FileLock.h"
#include "platform/FileUtil.h"
#include "platform/XdgDirs.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Wire protocol: the first copy greets each accepted peer with one byte; the
// later copy then sends a 4-byte length (little endian) and the bytes of its
// command line, and gets one answer byte. The greeting tells a later copy
// whether its request can have been seen: before it, trying again (perhaps
// as the new first copy) is safe; after it, a request without an answer is
// not sent again, since handling a lock request twice would undo it.
constexpr unsigned char kHello = 'H';
constexpr unsigned char kAck = 'A';
constexpr unsigned char kRefused = 'R';
constexpr std::uint32_t kMaxCommandLine = 16u * 1024 * 1024;
// How long the server waits for a connected peer to send its request.
constexpr int kRequestTimeoutMs = 5000;
// How long a later copy keeps trying to reach a first copy that holds the
// lock but is not listening yet, or that has not acknowledged.
constexpr auto kForwardTimeout = std::chrono::seconds(30);

// Waits for `events` on fd until the deadline; false on time-out or error.
bool WaitFd(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

bool SendAll(int fd, const void* data, size_t size, std::chrono::steady_clock::time_point deadline)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (!WaitFd(fd, POLLOUT, deadline))
            return false;
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool RecvAll(int fd, void* data, size_t size, std::chrono::steady_clock::time_point deadline)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        if (!WaitFd(fd, POLLIN, deadline))
            return false;
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A local socket's address. A path longer than an address holds (under a
// long home folder) is reached through its open folder,
// /proc/self/fd/N/name, which the address then needs until it is used.
struct LocalAddress {
    sockaddr_un addr{};
    UniqueFd folder;
};

LocalAddress SocketAddress(const std::string& path)
{
    LocalAddress address;
    address.addr.sun_family = AF_UNIX;
    std::string reached = path;
    if (path.size() >= sizeof address.addr.sun_path) {
        const std::string::size_type slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        address.folder.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (address.folder.Get() < 0)
            throw std::runtime_error("Cannot open the runtime folder " + folder + ": " + ErrnoText(errno));
        reached = "/proc/self/fd/" + std::to_string(address.folder.Get()) + "/" + path.substr(slash + 1);
        if (reached.size() >= sizeof address.addr.sun_path)
            throw std::runtime_error("The single-instance socket's name is too long for a local socket: " + path);
    }
    std::memcpy(address.addr.sun_path, reached.c_str(), reached.size() + 1);
    return address;
}

enum class SendResult { Acknowledged, Refused, NoServer, Unanswered };

// One attempt of a later copy to hand its command line to the first copy.
SendResult SendToFirst(const std::string& socketPath, const std::string& commandLine)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return SendResult::NoServer;
    LocalAddress address = SocketAddress(socketPath);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address.addr), sizeof address.addr) != 0)
        return SendResult::NoServer;
    // The other end must be a process of our own user.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
        return SendResult::Refused;

    const auto deadline = std::chrono::steady_clock::now() + kForwardTimeout;
    unsigned char hello = 0;
    if (!RecvAll(fd.Get(), &hello, 1, deadline))
        return SendResult::NoServer;  // never accepted: the first copy is going away
    if (hello != kHello)
        return SendResult::Refused;
    const auto size = static_cast<std::uint32_t>(commandLine.size());
    unsigned char header[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                               static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
    // The first copy acts only on a complete request, so one that could not
    // be sent whole was not seen.
    if (!SendAll(fd.Get(), header, sizeof header, deadline) ||
        !SendAll(fd.Get(), commandLine.data(), commandLine.size(), deadline))
        return SendResult::NoServer;
    unsigned char answer = 0;
    if (!RecvAll(fd.Get(), &answer, 1, deadline))
        return SendResult::Unanswered;
    return answer == kAck ? SendResult::Acknowledged : SendResult::Refused;
}

}  // namespace

struct SingleInstance::Impl {
    bool first = false;
    bool forwarded = false;
    FileLock lock;
    std::string socketPath;
    UniqueFd listener;
    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    std::thread thread;

    // Held while a command line is handed to the receiver (or queued), so
    // that lines reach it one at a time and in arrival order.
    std::mutex deliverMutex;
    Receiver receiver;
    std::deque<std::string> pending;

    ~Impl() { Stop(); }

    void Listen(const std::string& path)
    {
        // Whatever is there is left from a copy that died: the lock is ours.
        ::unlink(path.c_str());
        listener.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener.Get() < 0)
            throw std::runtime_error("Cannot create the single-instance socket: " + ErrnoText(errno));
        LocalAddress address = SocketAddress(path);
        if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address.addr), sizeof address.addr) != 0)
            throw std::runtime_error("Cannot create the single-instance socket " + path + ": " + ErrnoText(errno));
        socketPath = path;
        if (::chmod(path.c_str(), 0600) != 0 || ::listen(listener.Get(), 64) != 0)
            throw std::runtime_error("Cannot listen on the single-instance socket " + path + ": " + ErrnoText(errno));
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("Cannot create a pipe: " + ErrnoText(errno));
        wakeRead.Reset(pipeFds[0]);
        wakeWrite.Reset(pipeFds[1]);
        // The listener takes no process signals: they belong to the
        // program's own threads (a SIGTERM handler, say).
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            thread = std::thread([this] { Serve(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void Stop()
    {
        StopServing();
        lock.Release();
    }

    void StopServing()
    {
        if (thread.joinable()) {
            char c = 'q';
            while (::write(wakeWrite.Get(), &c, 1) < 0 && errno == EINTR) {
            }
            thread.join();
        }
        // The socket goes before the lock, so a copy that finds the lock free
        // never meets a socket nobody serves.
        if (!socketPath.empty()) {
            ::unlink(socketPath.c_str());
            socketPath.clear();
        }
        listener.Reset();
    }

    void Serve()
    {
        for (;;) {
            pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (fds[0].revents & POLLIN) {
                UniqueFd peer(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (peer.Get() >= 0) {
                    // Whatever goes wrong with one peer ends its request,
                    // never this thread or the program.
                    try {
                        HandlePeer(peer.Get());
                    } catch (...) {
                    }
                } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no busy loop
                }
            }
        }
    }

    // One connection at a time: that is what keeps the arrival order.
    void HandlePeer(int fd)
    {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
            return;  // another user's process: closed without an answer
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
        if (!SendAll(fd, &kHello, 1, deadline))
            return;
        unsigned char header[4];
        if (!RecvAll(fd, header, sizeof header, deadline))
            return;
        const std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) |
                                   (static_cast<std::uint32_t>(header[3]) << 24);
        if (size > kMaxCommandLine) {
            unsigned char answer = kRefused;
            SendAll(fd, &answer, 1, deadline);
            return;
        }
        std::string line(size, '\0');
        if (!RecvAll(fd, line.data(), size, deadline))
            return;
        unsigned char answer = kAck;
        try {
            Deliver(std::move(line));
        } catch (...) {
            // A receiver that failed has not handled the line: say so, and
            // keep serving the others.
            answer = kRefused;
        }
        SendAll(fd, &answer, 1, std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs));
    }

    void Deliver(std::string line)
    {
        std::lock_guard guard(deliverMutex);
        if (receiver)
            receiver(line);
        else
            pending.push_back(std::move(line));
    }
};

SingleInstance::SingleInstance() : m_impl(std::make_unique<Impl>()) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Create(const std::string& identifier, const std::string& commandLine)
{
    m_impl->Stop();
    m_impl->first = false;
    m_impl->forwarded = false;
    if (identifier.empty() || identifier.find('/') != std::string::npos)
        throw std::invalid_argument("The single-instance identifier must be a plain name");
    const std::string base = RuntimeDir() + "/tervax-" + identifier;
    const std::string lockPath = base + ".lock";
    const std::string socketPath = base + ".sock";
    SocketAddress(socketPath);  // refuses a name too long, before anything else

    const auto deadline = std::chrono::steady_clock::now() + kForwardTimeout;
    for (;;) {
        if (m_impl->lock.Acquire(lockPath, false)) {
            m_impl->first = true;
            m_impl->Listen(socketPath);
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EAGAIN)
            throw std::runtime_error("Cannot open the single-instance lock " + lockPath + ": " + ErrnoText(errno));
        switch (SendToFirst(socketPath, commandLine)) {
        case SendResult::Acknowledged:
            m_impl->forwarded = true;
            return false;
        case SendResult::Refused:
        case SendResult::Unanswered:
            return false;
        case SendResult::NoServer:
            // The first copy is still starting, or has just ended: once its
            // lock is free the next round elects this copy.
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SingleInstance::IsFirstInstance() const
{
    return m_impl->first;
}

bool SingleInstance::Forwarded() const
{
    return m_impl->forwarded;
}

void SingleInstance::StopServing()
{
    m_impl->StopServing();
}

void SingleInstance::SetReceiver(Receiver receiver)
{
    std::lock_guard guard(m_impl->deliverMutex);
    m_impl->receiver = std::move(receiver);
    while (m_impl->receiver && !m_impl->pending.empty()) {
        std::string line = std::move(m_impl->pending.front());
        m_impl->pending.pop_front();
        m_impl->receiver(line);
    }
}

}  // namespace platform
