#include "platform/ProcessSetup.h"

#include <malloc.h>

#include <csignal>

namespace platform {

void PrepareProcess()
{
    std::signal(SIGXFSZ, SIG_IGN);
    ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace platform
