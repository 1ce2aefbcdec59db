/*
 * Keeps the count of wrong program passwords, and the time of the last one, in a small text file
 * in the runtime folder. A lock on that file also makes checks from all processes take turns.
 * CheckWaiting blocks for the lock and then for the wait left. CheckNow tries the lock once and
 * returns TooSoon instead of blocking. Both run the check under the lock and record its outcome
 * through CheckHeld before the lock is released. When the file cannot be located or opened they
 * throw Unavailable, and no check runs.
 */
#include "core/PasswordDelay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/FileLock.h"
#include "platform/FileUtil.h"
#include "platform/UniqueFd.h"
#include "platform/XdgDirs.h"

namespace tervax {

namespace {

constexpr int kMaxSeconds = 30;
constexpr char kNotChecked[] = "; the password was not checked";

struct Record {
    int failures = 0;
    // Milliseconds since the epoch.
    long long lastMs = 0;  // wall clock: the processes share no other
};

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Record Read(int fd)
{
    Record record;
    char text[64] = {};
    // Reads at most 63 bytes from offset 0, kept NUL-terminated by the zeroed buffer. Empty,
    // garbled or negative content reads as no failures.
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0 || std::sscanf(text, "%d %lld", &record.failures, &record.lastMs) != 2 || record.failures < 0)
        return {};
    return record;
}

void Store(int fd, const Record& record)
{
    const std::string text = std::to_string(record.failures) + " " + std::to_string(record.lastMs) + "\n";
    // Truncating first means a shorter record leaves no tail of a longer one. Write errors are
    // ignored.
    if (::ftruncate(fd, 0) == 0)
        (void)::pwrite(fd, text.data(), text.size(), 0);
}

std::chrono::milliseconds Left(const Record& record)
{
    if (record.failures == 0)
        return std::chrono::milliseconds(0);
    const long long waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(PasswordDelay::After(record.failures)).count();
    // A clock set back must not make the wait longer than its step.
    return std::chrono::milliseconds(std::clamp(record.lastMs + waitMs - NowMs(), 0LL, waitMs));
}

// The state's path; the runtime folder's failure is the check's.
std::string PathOrThrow()
{
    try {
        return PasswordDelay::StatePath();
    } catch (const std::exception& e) {
        // Any failure to name the file becomes Unavailable, with the note that the password was
        // not checked.
        throw PasswordDelay::Unavailable(std::string(e.what()) + kNotChecked);
    }
}

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error)
{
    throw PasswordDelay::Unavailable("the wait after wrong passwords cannot be kept in " + path + ": " +
                                     platform::ErrnoText(error) + " (XDG_RUNTIME_DIR must name a folder of yours, or "
                                     "be unset)" + kNotChecked);
}

// Runs the check in the turn that `lock` holds, and counts its outcome.
PasswordDelay::Result CheckHeld(const platform::FileLock& lock, const std::function<bool()>& check)
{
    // The record is reread after the check, under the same lock. A right password writes only when
    // there were failures; a wrong one adds one, capped at 1000, and stamps the time.
    const bool right = check();
    const Record record = Read(lock.fd());
    if (right) {
        if (record.failures != 0)
            Store(lock.fd(), Record{});
        return PasswordDelay::Result::Right;
    }
    Store(lock.fd(), Record{std::min(record.failures + 1, 1000), NowMs()});
    return PasswordDelay::Result::Wrong;
}

}  // namespace

std::string PasswordDelay::StatePath()
{
    return platform::RuntimeDir() + "/tervax-password-failures";
}

std::chrono::seconds PasswordDelay::After(int failures)
{
    if (failures <= 0)
        return std::chrono::seconds(0);
    // Failures 1 to 5 give 1, 2, 4, 8 and 16 s; six or more give 30 s. The branch also keeps the
    // shift from ever being taken by a large count.
    return std::chrono::seconds(failures > 5 ? kMaxSeconds : std::min(kMaxSeconds, 1 << (failures - 1)));
}

PasswordDelay::Result PasswordDelay::CheckWaiting(const std::function<bool()>& check, const Waiting& waiting)
{
    const std::string path = PathOrThrow();
    platform::FileLock lock;
    // A non-blocking try comes first, so the caller can be told it is waiting (zero: not yet
    // known) before it blocks. Any errno other than EWOULDBLOCK means the file itself is unusable.
    if (!lock.Acquire(path, false)) {
        if (errno != EWOULDBLOCK)
            ThrowCannotOpen(path, errno);
        // Another check of the user's has the turn: this one comes after it.
        if (waiting)
            waiting(std::chrono::milliseconds(0));
        if (!lock.Acquire(path, true))
            ThrowCannotOpen(path, errno);
    }
    // The sleep happens while holding the lock, so later checks queue behind this wait.
    if (const auto left = Left(Read(lock.fd())); left.count() > 0) {
        if (waiting)
            waiting(left);
        std::this_thread::sleep_for(left);
    }
    return CheckHeld(lock, check);
}

PasswordDelay::Turn PasswordDelay::CheckNow(const std::function<bool()>& check)
{
    const std::string path = PathOrThrow();
    platform::FileLock lock;
    if (!lock.Acquire(path, false)) {
        if (errno != EWOULDBLOCK)
            ThrowCannotOpen(path, errno);
        // A check is under way elsewhere: its wait, or a moment.
        Record record;
        // Reads the record without the lock, refusing a symbolic link. If the file cannot be
        // opened, the record stays empty.
        if (const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)); fd.Get() >= 0)
            record = Read(fd.Get());
        // At least one second is reported: with no record, or one whose wait is over, TooSoon
        // carries 1000 ms.
        return {Result::TooSoon, std::max(Left(record), std::chrono::milliseconds(1000))};
    }
    if (const auto left = Left(Read(lock.fd())); left.count() > 0)
        return {Result::TooSoon, left};
    return {CheckHeld(lock, check), std::chrono::milliseconds(0)};
}

void PasswordDelay::Succeeded()
{
    platform::FileLock lock;
    // Blocks for the turn. If the lock cannot be taken, nothing is cleared.
    if (lock.Acquire(StatePath(), true) && Read(lock.fd()).failures != 0)
        Store(lock.fd(), Record{});
}

}  // namespace tervax
