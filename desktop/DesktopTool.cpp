/*
 * Starts a tool by name through PATH with posix_spawnp. Its input comes from /dev/null and its
 * error output is discarded. Its standard output is either discarded or read in full through a
 * pipe. The function then waits for the tool and returns its exit status.
 */
#include "desktop/DesktopTool.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed unchanged to every tool.
extern char** environ;

namespace tervax::shell {

namespace {

// posix_spawn's file actions and attributes as owned objects.
struct FileActions {
    // Destroyed on every return path, spawn failure included.
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

int RunDesktopTool(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // posix_spawnp takes char* const[], hence the cast. The pointers stay valid because argv
    // outlives the spawn.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    platform::UniqueFd readEnd;
    platform::UniqueFd writeEnd;
    if (output) {
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the child; dup2 onto fd 1 gives the child a copy
        // without that flag.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        readEnd.Reset(fds[0]);
        writeEnd.Reset(fds[1]);
    }
    FileActions fa;
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&fa.actions, writeEnd.Get(), 1);
    else
        posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    // A tool that is not installed fails here, and the pipe ends close as they go out of scope.
    if (posix_spawnp(&pid, args[0], &fa.actions, nullptr, args.data(), environ) != 0)
        return -1;
    if (output) {
        writeEnd.Reset();  // the end of the output is the tool's own close
        output->clear();
        char buffer[4096];
        for (;;) {
            // Reading stops at end of file or at any error other than EINTR; `output` keeps
            // whatever arrived before that.
            const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            output->append(buffer, static_cast<size_t>(n));
        }
    }
    int status = 0;
    // An interrupted wait is retried. A tool ended by a signal reports -1, the same as one that
    // could not run.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tervax::shell
