#include "platform/ProcessSetup.h"

#include <malloc.h>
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

}  // namespace platform
