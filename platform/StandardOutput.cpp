#include "platform/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

void HoldStandardOutput()
{
    // The C library ignores the size of a buffer it is to allocate itself
    // (it takes the file's block size, 4 KiB for /dev/full): the buffer is given.
    static char buffer[64 * 1024];
    if (::isatty(STDOUT_FILENO) == 0)
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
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
