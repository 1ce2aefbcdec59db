#include "platform/ProcessSetup.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

namespace platform {

void PrepareProcess()
{
    std::signal(SIGXFSZ, SIG_IGN);
    ::mallopt(M_ARENA_MAX, 2);
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

void KeepOutOfCoreDumps()
{
    // Both: a core limit alone is raised again by a child's ulimit or a
    // pipe in core_pattern ignores it; not dumpable holds for every dump.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace platform
