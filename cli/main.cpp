// tervax-cli: locks, unlocks and reports items from a shell, through the
// same work queue and jobs as the program, sets the program password and
// switches strong protection and its recovery key.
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
#include "cli/HelpText.h"
#include "engine/IJobHost.h"
#include "engine/JobPaths.h"
#include "engine/JobRequest.h"
#include "engine/SpecificWorkItem.h"
#include "core/ArchiveKeys.h"
#include "core/PasswordRules.h"
#include "core/RecoveryKey.h"
#include "platform/FileUtil.h"
#include "platform/XdgDirs.h"
#include "platform/ProcessSetup.h"

namespace {

using tervax::ArchiveKeys;
using tervax::PasswordRules;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

class ConsoleHost : public engine::IJobHost {
public:
    ConsoleHost(std::string archivePassword, bool strong, const CZipSecret& key)
        : m_archivePassword(std::move(archivePassword)), m_strong(strong), m_key(key)
    {
    }

    void ShowMessage(const std::string& text, const std::string& caption, engine::MessageIcon) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    void AddItem(const std::string&) override {}
    void JobsIdle() override {}
    std::atomic<int>& BusyCounter() override { return m_busy; }
    std::string ArchivePassword() override { return m_archivePassword; }
    bool StrongProtection() override { return m_strong; }
    CZipSecret ArchiveKey() override { return CZipSecret(m_key.View()); }

private:
    std::string m_archivePassword;
    bool m_strong;
    const CZipSecret& m_key;
    std::atomic<int> m_busy{0};
};

int Usage()
{
    std::fputs(cli::Synopsis().c_str(), stderr);
    std::fputs("Try 'tervax-cli --help' for more information.\n", stderr);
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

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    return error ? path : (cwd / path).string();
}

// Typed passwords and keys are wiped when the command ends.
class TypedTexts {
public:
    TypedTexts() = default;
    TypedTexts(const TypedTexts&) = delete;
    TypedTexts& operator=(const TypedTexts&) = delete;
    ~TypedTexts()
    {
        for (auto* text : m_texts)
            if (*text)
                CZipSecret::Wipe(**text);
    }
    std::optional<std::string>& Keep(std::optional<std::string>& text)
    {
        m_texts.push_back(&text);
        return text;
    }

private:
    std::vector<std::optional<std::string>*> m_texts;
};

bool SaveOrSay(const CTervaxSettings& settings)
{
    if (settings.SaveKeys())
        return true;
    std::fputs("tervax-cli: the settings cannot be written, so nothing was changed\n", stderr);
    return false;
}

int SetPassword()
{
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    CTervaxSettings settings;
    settings.LoadKeys();
    TypedTexts wipe;
    std::optional<std::string> current, fresh, confirm;
    wipe.Keep(current);
    wipe.Keep(fresh);
    wipe.Keep(confirm);
    if (ArchiveKeys::PasswordIsSet(settings)) {
        current = Ask("Entrer le mot de passe actuel: ", terminal);
        if (!current)
            return Usage();
    }
    fresh = Ask("Définir un nouveau mot de passe : ", terminal);
    if (fresh)
        confirm = Ask("Entrez de nouveau pour confirmer : ", terminal);
    if (!fresh || !confirm)
        return Usage();
    CZipSecret key;
    const char* problem = nullptr;
    if (current && !ArchiveKeys::Verify(settings, *current, &key))
        problem = PasswordRules::kWrongPassword;
    else
        problem = PasswordRules::CheckNew(*fresh, *confirm);
    if (problem) {
        std::fprintf(stderr, "%s\n", problem);
        return kExitFailed;
    }
    // With an archive key the key is sealed again; no archive changes.
    ArchiveKeys::SetPassword(settings, *fresh, key);
    return SaveOrSay(settings) ? kExitOk : kExitFailed;
}

// The program password guards every command but passwd and recover. On
// success the settings are loaded and, when an archive key exists, the key
// is unsealed into `key`; `typed` keeps the password for re-sealing.
int CheckPassword(bool fromStdin, CTervaxSettings& settings, CZipSecret& key, std::optional<std::string>& typed)
{
    settings.LoadKeys();
    if (!ArchiveKeys::PasswordIsSet(settings)) {
        std::fputs("tervax-cli: no program password is set; set one first with: tervax-cli passwd\n", stderr);
        return kExitFailed;
    }
    if (fromStdin) {
        typed = ReadLine();
    } else if (::isatty(STDIN_FILENO)) {
        typed = AskHidden("Password: ");
    } else {
        std::fputs("tervax-cli: the password is read from a terminal, or from standard input with --password-stdin\n",
                   stderr);
        return kExitUsage;
    }
    if (!typed || !ArchiveKeys::Verify(settings, *typed, &key)) {
        std::fprintf(stderr, "%s\n", PasswordRules::kWrongPassword);
        return kExitFailed;
    }
    return kExitOk;
}

int Protection(const std::string& mode, CTervaxSettings& settings, CZipSecret& key, const std::string& password)
{
    if (mode == "classic") {
        ArchiveKeys::DisableStrong(settings);
        // Without an archive key there is nothing to store: classic
        // settings stay exactly as they were.
        if (!settings.wrappedKey.empty() && !SaveOrSay(settings))
            return kExitFailed;
        std::puts("Classic protection is on: new archives use the traditional ZIP encryption. Archives locked with "
                  "strong protection still unlock.");
        return kExitOk;
    }
    bool created = false;
    ArchiveKeys::EnableStrong(settings, password, key, created);
    if (!SaveOrSay(settings))
        return kExitFailed;
    std::puts("Strong protection is on: new archives are encrypted with AES-256 under your archive key.");
    if (created) {
        std::puts("Your recovery key opens your strong archives without the program password: with tervax-cli "
                  "recover, or in any AES-capable zip tool. Write it down and keep it somewhere safe; it is shown "
                  "again only after the program password (tervax-cli recovery-key).");
        std::fwrite(key.Data(), 1, key.Size(), stdout);
        std::fputc('\n', stdout);
    }
    return kExitOk;
}

int ShowRecoveryKey(const CZipSecret& key)
{
    if (key.Empty()) {
        std::fputs("tervax-cli: there is no archive key yet; strong protection makes one: tervax-cli protection "
                   "strong\n",
                   stderr);
        return kExitFailed;
    }
    std::fwrite(key.Data(), 1, key.Size(), stdout);
    std::fputc('\n', stdout);
    return kExitOk;
}

int Recover(const std::vector<std::string>& args)
{
    if (args.size() > 1)
        return Usage();
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    TypedTexts wipe;
    std::optional<std::string> typedKey, fresh, confirm;
    wipe.Keep(typedKey);
    wipe.Keep(fresh);
    wipe.Keep(confirm);
    typedKey = Ask("Recovery key: ", terminal);
    if (typedKey)
        fresh = Ask("Définir un nouveau mot de passe : ", terminal);
    if (fresh)
        confirm = Ask("Entrez de nouveau pour confirmer : ", terminal);
    if (!typedKey || !fresh || !confirm)
        return Usage();
    const CZipSecret key = tervax::RecoveryKey::Normalise(*typedKey);
    if (key.Empty()) {
        std::fputs("tervax-cli: this is not a recovery key: a character is missing or mistyped\n", stderr);
        return kExitFailed;
    }
    if (!args.empty()) {
        if (const std::string problem = ArchiveKeys::CheckKeyAgainst(Absolute(args[0]), key); !problem.empty()) {
            std::fprintf(stderr, "tervax-cli: %s\n", problem.c_str());
            return kExitFailed;
        }
    }
    if (const char* problem = PasswordRules::CheckNew(*fresh, *confirm)) {
        std::fprintf(stderr, "%s\n", problem);
        return kExitFailed;
    }
    CTervaxSettings settings;
    settings.LoadKeys();
    const bool replaced = !settings.wrappedKey.empty();
    ArchiveKeys::Recover(settings, key, *fresh);
    if (!SaveOrSay(settings))
        return kExitFailed;
    if (replaced)
        std::fputs("tervax-cli: the archive key stored before was replaced; archives locked with it open with its "
                   "own recovery key\n",
                   stderr);
    std::puts("The archive key is stored under the new program password.");
    return kExitOk;
}

std::string Status(const engine::JobPaths& paths)
{
    const bool plain = platform::PathExists(paths.plain);
    const bool archive = platform::PathExists(paths.archive);
    return plain && archive ? "both" : plain ? "plain" : archive ? "locked" : "missing";
}


int RunJobs(const std::string& command, const std::vector<std::string>& args, const std::string& archivePassword,
            bool strong, const CZipSecret& key)
{
    const bool lock = command == "lock";
    int exitCode = kExitOk;
    cli::ConsoleJobList list(::isatty(STDERR_FILENO) != 0);
    ConsoleHost host(archivePassword, strong, key);
    std::vector<std::pair<int, std::string>> rows;

    engine::CWorkQueue queue;
    if (!queue.Create(engine::kWorkerCount)) {
        std::fputs("tervax-cli: the worker threads cannot be started\n", stderr);
        return kExitFailed;
    }
    for (const auto& arg : args) {
        const std::string path = Absolute(arg);
        // The request names the plain item, as the program's list does.
        const auto request = engine::JobRequest::For(engine::JobPaths::From(path).plain,
                                                     lock ? engine::Direction::Lock : engine::Direction::Unlock,
                                                     engine::JobOrigin::Console);
        const auto& paths = request.paths;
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
        queue.InsertWorkItem(std::make_unique<engine::SpecificWorkItem>(list, row, request, host));
    }
    list.WaitForResults(static_cast<int>(rows.size()));
    queue.Destroy();

    for (const auto& [row, arg] : rows) {
        const engine::JobOutcome outcome = list.OutcomeOf(row);
        std::printf("%s: %s\n", arg.c_str(),
                    outcome.result == engine::JobResult::NothingToDo ? "nothing to do" : outcome.text.c_str());
        if (!outcome.StateHolds())
            exitCode = kExitFailed;
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::PrepareProcess();
    bool passwordStdin = false;
    std::string command;
    std::vector<std::string> paths;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsDone && (arg == "--help" || arg == "-h")) {
            std::fputs(cli::Help().c_str(), stdout);
            return kExitOk;
        }
        if (!optionsDone && arg == "--version") {
            std::fputs(cli::Version().c_str(), stdout);
            return kExitOk;
        }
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
    if (command == "recover")
        return passwordStdin ? Usage() : Recover(paths);
    const bool jobs = command == "lock" || command == "unlock" || command == "status";
    if (jobs ? paths.empty()
             : command == "protection" ? paths.size() != 1 || (paths[0] != "strong" && paths[0] != "classic")
             : command == "recovery-key" ? !paths.empty()
                                         : true)
        return Usage();
    CTervaxSettings settings;
    CZipSecret key;
    std::optional<std::string> typed;
    TypedTexts wipe;
    wipe.Keep(typed);
    if (const int check = CheckPassword(passwordStdin, settings, key, typed); check != kExitOk)
        return check;
    if (command == "protection")
        return Protection(paths[0], settings, key, *typed);
    if (command == "recovery-key")
        return ShowRecoveryKey(key);

    if (command == "status") {
        for (const auto& arg : paths)
            std::printf("%s: %s\n", arg.c_str(), Status(engine::JobPaths::From(Absolute(arg))).c_str());
        return kExitOk;
    }
    return RunJobs(command, paths, cli::ArchivePassword(), settings.protection == 1, key);
}
