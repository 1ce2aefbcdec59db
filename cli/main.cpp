// tervax-cli: locks, unlocks and reports items from a shell, through the
// same work queue and jobs as the program, and sets the program password.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CWorkQueue.h"
#include "cli/CliSettings.h"
#include "cli/ConsoleJobList.h"
#include "engine/IJobHost.h"
#include "engine/JobPaths.h"
#include "engine/SpecificWorkItem.h"
#include "core/CommandTexts.h"
#include "platform/FileUtil.h"
#include "platform/XdgDirs.h"

namespace {

constexpr const char* kWrongPassword =
    "You used an incorrect password.\nPassword is Case-sensitive; make sure the Caps lock is off. Avoid any typos "
    "next time you try.";
constexpr const char* kMismatch =
    "Password doen't match. Please set a new password again. Make sure you do not forget your password.";
constexpr const char* kTooShort = "Password length should be at least 4 characters !";
constexpr const char* kTooLong = "Password length should be maximum 56 characters!";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

class ConsoleHost : public engine::IJobHost {
public:
    explicit ConsoleHost(std::string archivePassword) : m_archivePassword(std::move(archivePassword)) {}

    void ShowMessage(const std::string& text, const std::string& caption, engine::MessageIcon) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    void AddItem(const std::string&) override {}
    void JobsIdle() override {}
    std::atomic<int>& BusyCounter() override { return m_busy; }
    std::string ArchivePassword() override { return m_archivePassword; }

private:
    std::string m_archivePassword;
    std::atomic<int> m_busy{0};
};

int Usage()
{
    std::fputs("usage: tervax-cli [--password-stdin] lock|unlock|status PATH...\n"
               "       tervax-cli passwd\n",
               stderr);
    return kExitUsage;
}

// One line of standard input, without its line end; nullopt at the end.
std::optional<std::string> ReadLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Asks on the terminal without echo.
std::optional<std::string> AskHidden(const std::string& prompt)
{
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    termios saved {};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = ReadLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    return line;
}

std::optional<std::string> Ask(const std::string& prompt, bool fromTerminal)
{
    return fromTerminal ? AskHidden(prompt) : ReadLine();
}

int SetPassword()
{
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    const std::string stored = cli::StoredPasswordDigest();
    std::optional<std::string> current;
    if (!stored.empty()) {
        current = Ask("Entrer le mot de passe actuel: ", terminal);
        if (!current)
            return Usage();
    }
    const auto fresh = Ask("Définir un nouveau mot de passe : ", terminal);
    const auto confirm = fresh ? Ask("Entrez de nouveau pour confirmer : ", terminal) : std::nullopt;
    if (!fresh || !confirm)
        return Usage();
    const char* problem = nullptr;
    if (current && cli::PasswordDigest(*current) != stored)
        problem = kWrongPassword;
    else if (*fresh != *confirm)
        problem = kMismatch;
    else if (fresh->size() < 4)
        problem = kTooShort;
    else if (fresh->size() > 56)
        problem = kTooLong;
    if (problem) {
        std::fprintf(stderr, "%s\n", problem);
        return kExitFailed;
    }
    if (!cli::StorePasswordDigest(cli::PasswordDigest(*fresh))) {
        std::fputs("tervax-cli: the password cannot be stored in the settings\n", stderr);
        return kExitFailed;
    }
    return kExitOk;
}

// The program password guards every command but passwd.
int CheckPassword(bool fromStdin)
{
    const std::string stored = cli::StoredPasswordDigest();
    if (stored.empty()) {
        std::fputs("tervax-cli: no program password is set; set one first with: tervax-cli passwd\n", stderr);
        return kExitFailed;
    }
    std::optional<std::string> typed;
    if (fromStdin) {
        typed = ReadLine();
    } else if (::isatty(STDIN_FILENO)) {
        typed = AskHidden("Password: ");
    } else {
        std::fputs("tervax-cli: the password is read from a terminal, or from standard input with --password-stdin\n",
                   stderr);
        return kExitUsage;
    }
    if (!typed || cli::PasswordDigest(*typed) != stored) {
        std::fprintf(stderr, "%s\n", kWrongPassword);
        return kExitFailed;
    }
    return kExitOk;
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    return error ? path : (cwd / path).string();
}

std::string Status(const engine::JobPaths& paths)
{
    const bool plain = platform::PathExists(paths.plain);
    const bool archive = platform::PathExists(paths.archive);
    return plain && archive ? "both" : plain ? "plain" : archive ? "locked" : "missing";
}


int RunJobs(const std::string& command, const std::vector<std::string>& args, const std::string& archivePassword)
{
    const bool lock = command == "lock";
    int exitCode = kExitOk;
    cli::ConsoleJobList list(::isatty(STDERR_FILENO) != 0);
    ConsoleHost host(archivePassword);
    std::vector<std::pair<int, std::string>> rows;

    engine::CWorkQueue queue;
    if (!queue.Create(engine::kWorkerCount)) {
        std::fputs("tervax-cli: the worker threads cannot be started\n", stderr);
        return kExitFailed;
    }
    for (const auto& arg : args) {
        const std::string path = Absolute(arg);
        const auto paths = engine::JobPaths::From(path);
        // The same command string the program's list builds for the item.
        const auto jobCommand = lock ? tervax::LockCommand(platform::ProgramPath(), paths.plain)
                                     : tervax::UnlockCommand(platform::ProgramPath(), paths.plain);
        if (!jobCommand) {
            std::printf("%s: %s\n", arg.c_str(), tervax::UncarriablePathMessage(path).c_str());
            exitCode = kExitFailed;
            continue;
        }
        // A job cut short is finished by the same command; an item already
        // in the state asked for is reported by its job.
        if (!platform::PathExists(paths.plain) && !platform::PathExists(paths.archive) && !paths.Interrupted()) {
            std::printf("%s: %s does not exist\n", arg.c_str(), (lock ? paths.plain : paths.archive).c_str());
            exitCode = kExitFailed;
            continue;
        }
        const int row = static_cast<int>(rows.size());
        list.SetRowName(row, paths.name);
        rows.emplace_back(row, arg);
        queue.InsertWorkItem(std::make_unique<engine::SpecificWorkItem>(list, row, *jobCommand, host));
    }
    list.WaitForResults(static_cast<int>(rows.size()));
    queue.Destroy();

    for (const auto& [row, arg] : rows) {
        const std::string result = list.ResultOf(row);
        const bool ok = engine::StateHolds(result);
        std::printf("%s: %s\n", arg.c_str(), result.empty() ? "nothing to do" : result.c_str());
        if (!ok)
            exitCode = kExitFailed;
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes writes fail with EFBIG instead of killing us.
    ::signal(SIGXFSZ, SIG_IGN);
    bool passwordStdin = false;
    std::string command;
    std::vector<std::string> paths;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsDone && arg == "--password-stdin")
            passwordStdin = true;
        else if (!optionsDone && arg == "--")
            optionsDone = true;
        else if (!optionsDone && arg.size() > 1 && arg[0] == '-')
            return Usage();
        else if (command.empty())
            command = arg;
        else
            paths.push_back(arg);
    }
    if (command == "passwd")
        return paths.empty() && !passwordStdin ? SetPassword() : Usage();
    if ((command != "lock" && command != "unlock" && command != "status") || paths.empty())
        return Usage();
    if (const int check = CheckPassword(passwordStdin); check != kExitOk)
        return check;

    if (command == "status") {
        for (const auto& arg : paths)
            std::printf("%s: %s\n", arg.c_str(), Status(engine::JobPaths::From(Absolute(arg))).c_str());
        return kExitOk;
    }
    return RunJobs(command, paths, cli::ArchivePassword());
}
