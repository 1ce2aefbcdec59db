#include "core/PasswordDelay.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/FileLock.h"
#include "platform/XdgDirs.h"

namespace tervax {

namespace {

constexpr int kMaxSeconds = 30;

struct Record {
    int failures = 0;
    long long lastMs = 0;  // wall clock: the processes share no other
};

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The record under its lock (held by `lock` until it goes).
bool Open(platform::FileLock& lock, Record& record)
{
    std::string path;
    try {
        path = platform::RuntimeDir() + "/tervax-password-failures";
    } catch (const std::exception&) {
        return false;
    }
    if (!lock.Acquire(path, true))
        return false;
    char text[64] = {};
    const ssize_t n = ::pread(lock.fd(), text, sizeof text - 1, 0);
    if (n <= 0 || std::sscanf(text, "%d %lld", &record.failures, &record.lastMs) != 2 || record.failures < 0)
        record = {};
    return true;
}

void Store(platform::FileLock& lock, const Record& record)
{
    const std::string text = std::to_string(record.failures) + " " + std::to_string(record.lastMs) + "\n";
    if (::ftruncate(lock.fd(), 0) == 0)
        (void)::pwrite(lock.fd(), text.data(), text.size(), 0);
}

}  // namespace

std::chrono::seconds PasswordDelay::After(int failures)
{
    if (failures <= 0)
        return std::chrono::seconds(0);
    return std::chrono::seconds(failures > 5 ? kMaxSeconds : std::min(kMaxSeconds, 1 << (failures - 1)));
}

std::chrono::milliseconds PasswordDelay::Remaining()
{
    platform::FileLock lock;
    Record record;
    if (!Open(lock, record) || record.failures == 0)
        return std::chrono::milliseconds(0);
    const long long waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(After(record.failures)).count();
    const long long left = record.lastMs + waitMs - NowMs();
    // A clock set back must not make the wait longer than its step.
    return std::chrono::milliseconds(std::clamp(left, 0LL, waitMs));
}

void PasswordDelay::Failed()
{
    platform::FileLock lock;
    Record record;
    if (!Open(lock, record))
        return;
    record.failures = std::min(record.failures + 1, 1000);
    record.lastMs = NowMs();
    Store(lock, record);
}

void PasswordDelay::Succeeded()
{
    platform::FileLock lock;
    Record record;
    if (Open(lock, record) && record.failures != 0)
        Store(lock, Record{});
}

}  // namespace tervax
