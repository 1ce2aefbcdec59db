#include "platform/WindowsVersion.h"

#include <atomic>

namespace platform {

namespace {
// Never true on Linux unless a test forces it to check the skipped writes.
std::atomic<bool> g_windows60{false};
}  // namespace

bool IsWindows60()
{
    return g_windows60.load();
}

void SetWindows60ForTests(bool value)
{
    g_windows60.store(value);
}

}  // namespace platform
