/*
 * Keeps one process-wide test hook behind a mutex; Cut calls the hook under that lock and returns
 * false when none is set.
 */
#include "engine/FaultPoint.h"

#include <mutex>

namespace engine {

namespace {

std::mutex g_hookMutex;
FaultPoint::Hook g_hook;

}  // namespace

void FaultPoint::SetHook(Hook hook)
{
    std::lock_guard guard(g_hookMutex);
    g_hook = std::move(hook);
}

bool FaultPoint::Cut(const char* point)
{
    std::lock_guard guard(g_hookMutex);
    return g_hook && g_hook(point);
}

}  // namespace engine
