#include "platform/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

void HoldStandardOutput()
{
    if (::isatty(STDOUT_FILENO) == 0)
        std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
}

bool CloseStandardOutput(const char* program)
{
    // An earlier write may have failed already; its errno is gone.
    const bool earlier = std::ferror(stdout) != 0;
    errno = 0;
    int error = std::fflush(stdout) != 0 ? errno : 0;
    if (std::fclose(stdout) != 0 && error == 0)
        error = errno;
    if (!earlier && error == 0)
        return true;
    std::fprintf(stderr, "%s: write error: %s\n", program, error != 0 ? std::strerror(error) : "output was lost");
    return false;
}

}  // namespace platform
