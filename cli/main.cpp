// tervax-cli: locks, unlocks and reports items from a shell, through the
// same work queue and jobs as the program, sets the program password and
// switches strong protection and its recovery key.
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CWorkQueue.h"
#include "engine/CancelToken.h"
#include "cli/CliSettings.h"
#include "cli/ConsoleJobList.h"
#include "cli/HelpText.h"
#include "cli/InterruptWatch.h"
#include "cli/StatusReport.h"
#include "engine/IJobHost.h"
#include "engine/JobPaths.h"
#include "engine/JobRequest.h"
#include "engine/JobTexts.h"
#include "engine/SpecificWorkItem.h"
#include "core/ArchiveKeys.h"
#include "core/ArchiveProtection.h"
#include "core/PasswordDelay.h"
#include "core/PasswordRules.h"
#include "core/RecoveryKey.h"
#include "desktop/CSystemEntries.h"
#include "platform/FileUtil.h"
#include "platform/XdgDirs.h"
#include "platform/ProcessSetup.h"
#include "platform/StandardOutput.h"

namespace {

using tervax::ArchiveKeys;
using tervax::PasswordRules;

// Run and every command function return one of these; main may still turn 0 into 1 when standard
// output cannot be written.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// The program's own prompts, as its password dialogs word them.
constexpr const char* kAskCurrent = "Entrer le mot de passe actuel: ";
constexpr const char* kAskNew = "Définir un nouveau mot de passe : ";
constexpr const char* kAskConfirm = "Entrez de nouveau pour confirmer : ";
constexpr const char* kAskRecoveryKey = "Recovery key: ";

// An error or failure: one line on standard error, named after the program.
void Error(const std::string& text)
{
    // Line ends inside the text become spaces, so "a\nb" prints as "tervax-cli: a b" and each
    // error stays one line.
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "tervax-cli: %s\n", line.c_str());
}

// What the user allowed on the command line beyond what unlock does alone.
struct Consent {
    bool classic = false;     // --allow-classic
    bool otherOwner = false;  // --allow-other-owner
};

// The host the jobs see: it answers their questions from what the command line and the password
// check settled, and turns their messages into error lines.
class ConsoleHost : public engine::IJobHost {
public:
    ConsoleHost(std::string archivePassword, bool strong, const CZipSecret& key, Consent consent)
        : m_archivePassword(std::move(archivePassword)), m_strong(strong), m_key(key), m_consent(consent)
    {
    }

    void ShowMessage(const std::string& text, const std::string&, engine::MessageIcon) override { Error(text); }
    void AddItem(const std::string&) override {}
    void JobsIdle() override {}
    std::atomic<int>& BusyCounter() override { return m_busy; }
    std::string ArchivePassword() override { return m_archivePassword; }
    bool StrongProtection() override { return m_strong; }
    // Each call hands out a new secret built from the view of the one held by reference.
    CZipSecret ArchiveKey() override { return CZipSecret(m_key.View()); }
    // A refusal is said on the error output, together with the option that would allow it; with
    // --allow-classic nothing is said and the answer is yes.
    bool AllowUnproven(const std::string&, const std::string& question) override
    {
        if (!m_consent.classic)
            Error(engine::UnprovenStatement(question) + "; to unlock it anyway: tervax-cli unlock --allow-classic PATH");
        return m_consent.classic;
    }
    bool AllowOtherOwner(const std::string& archivePath, const std::string&) override
    {
        if (!m_consent.otherOwner)
            std::fprintf(stderr,
                         "tervax-cli: %s belongs to another user; to unlock it anyway: tervax-cli unlock "
                         "--allow-other-owner PATH\n",
                         archivePath.c_str());
        return m_consent.otherOwner;
    }
    const engine::CancelToken& Cancellation() override { return m_cancel; }
    // The running jobs stop at their next safe point.
    void Cancel() { m_cancel.Cancel(); }

private:
    std::string m_archivePassword;
    bool m_strong;
    // Held by reference: the secret given to the constructor must live as long as the host.
    const CZipSecret& m_key;
    Consent m_consent;
    std::atomic<int> m_busy{0};
    engine::CancelToken m_cancel;
};

// A command line not understood: what was wrong, and where to look.
int Usage(const std::string& problem, const std::string& command = {})
{
    Error(problem);
    // With a command this reads "Try 'tervax-cli lock --help' ...", without one "Try 'tervax-cli
    // --help' ...".
    std::fprintf(stderr, "Try 'tervax-cli %s--help' for more information.\n",
                 command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

// One line of standard input, without its line end; nullopt at the end.
// Read a byte at a time straight from the descriptor: a buffered stream
// would keep the password (and what follows it) in a buffer nobody wipes,
// and a growing string leaves its old copies behind, so they are wiped too.
std::optional<std::string> ReadLine()
{
    std::string line;
    // Reserving 256 bytes first means that a shorter line is never moved.
    line.reserve(256);
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        // A read cut short by a signal is retried; end of input or any other error ends the line.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        // Growth is done by hand: a buffer twice as large is filled, the old one is wiped and
        // swapped out, so push_back below never reallocates on its own; the first growth comes at
        // 256 bytes.
        if (line.size() == line.capacity()) {
            std::string larger;
            larger.reserve(2 * line.capacity());
            larger.assign(line);
            CZipSecret::Wipe(line);
            line.swap(larger);
        }
        line.push_back(c);
    }
    // A lone line end gives an empty string; only input that ends before any byte gives nullopt.
    if (!any)
        return std::nullopt;
    // A line ending in CR LF loses its CR too.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Asks on the terminal without echo.
std::optional<std::string> AskHidden(const std::string& prompt)
{
    // The prompt goes to the error output, so standard output holds only the command's results.
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    termios saved {};
    // When standard input is no terminal, tcgetattr fails and the line is read as it comes, with
    // no echo change and no extra line end.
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
    // Without a terminal nothing is prompted: the answers are read line by line from standard
    // input.
    return fromTerminal ? AskHidden(prompt) : ReadLine();
}

std::string Absolute(const std::string& path)
{
    // A relative path is joined to the working directory without being normalised, so "a/../b"
    // keeps its dots; if the directory cannot be found, the path comes back as given.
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
        // Only texts that hold a value are wiped; a nullopt one has nothing to wipe.
        for (auto* text : m_texts)
            if (*text)
                CZipSecret::Wipe(**text);
    }
    // Returns the same optional so that the call can be used in place; the pointer is kept until
    // destruction.
    std::optional<std::string>& Keep(std::optional<std::string>& text)
    {
        m_texts.push_back(&text);
        return text;
    }

private:
    std::vector<std::optional<std::string>*> m_texts;
};

// -q: nothing but errors on the console.
bool g_quiet = false;

// Every check of a typed program password goes through the one rule: it
// waits its turn behind the user's other checks, then the wait after wrong
// passwords. Nullopt when the wait cannot be kept: then nothing is checked
// (said on the error output).
std::optional<bool> VerifyPassword(const CTervaxSettings& settings, std::string_view typed, CZipSecret* key)
{
    try {
        // CheckWaiting is given the check to run and a callback that says why this try waits.
        const auto result = tervax::PasswordDelay::CheckWaiting(
            [&] { return ArchiveKeys::Verify(settings, typed, key); },
            [](std::chrono::milliseconds wait) {
                if (g_quiet)
                    return;
                // A wait of zero means waiting behind another check; any other wait is rounded up
                // to whole seconds, 1500 ms showing as 2 s and 1000 ms as 1 s.
                if (wait.count() == 0)
                    std::fputs("tervax-cli: another password check of yours is under way; this one waits its turn\n",
                               stderr);
                else
                    std::fprintf(stderr, "tervax-cli: after wrong passwords, this try waits %lld s\n",
                                 static_cast<long long>((wait.count() + 999) / 1000));
                std::fflush(stderr);
            });
        // Any result other than Right counts as a wrong password.
        return result == tervax::PasswordDelay::Result::Right;
    } catch (const tervax::PasswordDelay::Unavailable& e) {
        Error(e.what());
        return std::nullopt;
    }
}

bool SaveOrSay(const CTervaxSettings& settings)
{
    if (settings.SaveKeys())
        return true;
    std::fputs("tervax-cli: the settings cannot be written, so nothing was changed\n", stderr);
    return false;
}

int SetPassword(bool fromStdin)
{
    // Prompts are hidden only on a terminal and without --password-stdin; otherwise each answer is
    // one line of standard input, in the order current, new, confirmation.
    const bool terminal = !fromStdin && ::isatty(STDIN_FILENO) != 0;
    CTervaxSettings settings;
    settings.LoadKeys();
    TypedTexts wipe;
    std::optional<std::string> current, fresh, confirm;
    wipe.Keep(current);
    wipe.Keep(fresh);
    wipe.Keep(confirm);
    // The current password is asked only when one is set; a first password needs just the new one
    // twice.
    if (ArchiveKeys::PasswordIsSet(settings)) {
        current = Ask(kAskCurrent, terminal);
        if (!current)
            return Usage("the current password was not given", "passwd");
    }
    fresh = Ask(kAskNew, terminal);
    // The confirmation is asked only after a new password came; end of input at either gives the
    // same usage error, exit 2.
    if (fresh)
        confirm = Ask(kAskConfirm, terminal);
    if (!fresh || !confirm)
        return Usage("the new password was not given twice", "passwd");
    // Filled by VerifyPassword only when a current password is checked; with none it stays empty.
    CZipSecret key;
    const char* problem = nullptr;
    // All three answers are read before the current one is checked, so a wrong current password is
    // reported only after the new one was typed twice.
    if (current) {
        const auto right = VerifyPassword(settings, *current, &key);
        if (!right)
            return kExitFailed;
        if (!*right)
            problem = PasswordRules::kWrongPassword;
    }
    // A wrong current password is reported in place of any problem with the new one.
    if (!problem)
        problem = PasswordRules::CheckNew(*fresh, *confirm);
    if (problem) {
        Error(problem);
        return kExitFailed;
    }
    // With an archive key the key is sealed again; no archive changes.
    ArchiveKeys::SetPassword(settings, *fresh, key);
    // Nothing is written when the new password is refused; SaveOrSay reports a failed write.
    return SaveOrSay(settings) ? kExitOk : kExitFailed;
}

// The program password guards every command but passwd and recover. On
// success the settings are loaded and, when an archive key exists, the key
// is unsealed into `key`; `typed` keeps the password for re-sealing.
int CheckPassword(bool fromStdin, CTervaxSettings& settings, CZipSecret& key, std::optional<std::string>& typed,
                  const std::vector<std::string>& items)
{
    // items is used only to point to recover when no password is set; commands without paths pass
    // an empty list.
    settings.LoadKeys();
    if (!ArchiveKeys::PasswordIsSet(settings)) {
        // Lost settings and a strong archive: a new password alone would
        // not open it; the recovery key does.
        for (const auto& item : items) {
            // The first item whose archive has strong protection ends the check with the recover
            // command for that archive.
            const std::string archive = engine::JobPaths::From(Absolute(item)).archive;
            if (ArchiveKeys::IsStrongArchive(archive)) {
                Error("no program password is set, and " + archive +
                      " has strong protection; restore its key with: tervax-cli recover '" + archive + "'");
                return kExitFailed;
            }
        }
        Error("no program password is set; set one first with: tervax-cli passwd");
        return kExitFailed;
    }
    if (const std::string problem = ArchiveKeys::StoredKeyProblem(settings); !problem.empty()) {
        std::fprintf(stderr, "tervax-cli: %s\n", problem.c_str());
        return kExitFailed;
    }
    // With --password-stdin the password is the first line of standard input; without it a
    // terminal is required, and anything else is a usage error, exit 2.
    if (fromStdin) {
        typed = ReadLine();
    } else if (::isatty(STDIN_FILENO)) {
        typed = AskHidden(kAskCurrent);
    } else {
        return Usage("the password is read from a terminal, or from standard input with --password-stdin");
    }
    // End of input counts as a wrong password rather than a usage error; a nullopt from
    // VerifyPassword means its own error was already said.
    const auto right = typed ? VerifyPassword(settings, *typed, &key) : std::optional<bool>(false);
    if (!right)
        return kExitFailed;
    if (!*right) {
        Error(PasswordRules::kWrongPassword);
        return kExitFailed;
    }
    // Reported but not fatal: the check goes on to success.
    if (ArchiveKeys::KeepStrongIfChangedOutside(settings, key))
        Error(ArchiveKeys::kChangedOutside);
    // An older, cheaper seal is replaced; if the settings cannot be written
    // the old one stays, and still opens.
    if (ArchiveKeys::ResealIfOld(settings, *typed, key))
        (void)settings.SaveKeys();
    return kExitOk;
}

int Protection(const std::string& mode, CTervaxSettings& settings, CZipSecret& key, const std::string& password)
{
    if (mode == "classic") {
        // DisableStrong runs even without an archive key; whether anything is saved then depends
        // on wrappedKey.
        ArchiveKeys::DisableStrong(settings, key);
        // Without an archive key there is nothing to store: classic
        // settings stay exactly as they were.
        if (!settings.wrappedKey.empty() && !SaveOrSay(settings))
            return kExitFailed;
        std::puts("Classic protection is on: new archives use the traditional ZIP encryption. Archives locked with "
                  "strong protection still unlock.");
        return kExitOk;
    }
    bool created = false;
    // created comes back true only when EnableStrong made a new key, and only then is the key
    // printed.
    ArchiveKeys::EnableStrong(settings, password, key, created);
    if (!SaveOrSay(settings))
        return kExitFailed;
    std::puts("Strong protection is on: new archives are encrypted with AES-256 under your archive key.");
    if (created) {
        std::puts("Your recovery key opens your strong archives without the program password: with tervax-cli "
                  "recover, or in any AES-capable zip tool. Write it down and keep it somewhere safe; it is shown "
                  "again only after the program password (tervax-cli recovery-key).");
        // The key is the last line on standard output.
        std::fwrite(key.Data(), 1, key.Size(), stdout);
        std::fputc('\n', stdout);
    }
    return kExitOk;
}

int ShowRecoveryKey(const CZipSecret& key)
{
    if (key.Empty()) {
        Error("there is no archive key yet; strong protection makes one: tervax-cli protection strong");
        return kExitFailed;
    }
    // What is printed is ArchiveKeys::Current of the key, the same value Recover compares a typed
    // key with.
    const std::string_view current = ArchiveKeys::Current(key);
    std::fwrite(current.data(), 1, current.size(), stdout);
    std::fputc('\n', stdout);
    return kExitOk;
}

int Recover(const std::vector<std::string>& args, bool fromStdin)
{
    if (args.size() > 1)
        return Usage("recover takes at most one archive", "recover");
    const bool terminal = !fromStdin && ::isatty(STDIN_FILENO) != 0;
    CTervaxSettings settings;
    settings.LoadKeys();
    TypedTexts wipe;
    std::optional<std::string> current, typedKey, fresh, confirm;
    wipe.Keep(current);
    wipe.Keep(typedKey);
    wipe.Keep(fresh);
    wipe.Keep(confirm);
    // A stored key is joined by another only by whoever knows the program
    // password: with an archive or without.
    CZipSecret stored;
    // A stored key, told by a non-empty wrappedKey, is the only case where the current password is
    // asked; a wrong one stops before the recovery key is read.
    const bool keyStored = !settings.wrappedKey.empty();
    if (keyStored) {
        current = Ask(kAskCurrent, terminal);
        if (!current)
            return Usage("the current password was not given", "recover");
        const auto right = VerifyPassword(settings, *current, &stored);
        if (!right)
            return kExitFailed;
        if (!*right) {
            Error(PasswordRules::kWrongPassword);
            Error("a key is already stored, so recovering another one needs the current program password (the one "
                  "tervax-cli passwd asks for)");
            return kExitFailed;
        }
    }
    typedKey = Ask(kAskRecoveryKey, terminal);
    if (typedKey)
        fresh = Ask(kAskNew, terminal);
    if (fresh)
        confirm = Ask(kAskConfirm, terminal);
    if (!typedKey || !fresh || !confirm)
        return Usage("the recovery key and the new password twice were not given", "recover");
    // Normalise gives an empty secret for text that is not a recovery key, which is refused before
    // the archive or the password rules are checked.
    const CZipSecret key = tervax::RecoveryKey::Normalise(*typedKey);
    if (key.Empty()) {
        Error("this is not a recovery key: a character is missing or mistyped");
        return kExitFailed;
    }
    // When an archive is given the key must fit it first; its problem text, when not empty, is the
    // error.
    if (!args.empty()) {
        if (const std::string problem = ArchiveKeys::CheckKeyAgainst(Absolute(args[0]), key); !problem.empty()) {
            Error(problem);
            return kExitFailed;
        }
    }
    if (const char* problem = PasswordRules::CheckNew(*fresh, *confirm)) {
        Error(problem);
        return kExitFailed;
    }
    (void)ArchiveKeys::Recover(settings, key, *fresh, stored);
    if (!SaveOrSay(settings))
        return kExitFailed;
    // Three outcomes: the typed key equals the one already stored, a different key joins the
    // stored ones, or no key was stored before.
    if (!stored.Empty() && ArchiveKeys::Current(stored) == key.View())
        std::puts("The archive key is unchanged; it is stored under the new program password.");
    else if (keyStored)
        std::puts("The archive key is stored under the new program password. The keys stored before are kept "
                  "beside it, so archives locked under them still unlock.");
    else
        std::puts("The archive key is stored under the new program password.");
    std::puts("Strong protection is on: new archives are encrypted with AES-256 under this key.");
    return kExitOk;
}

int RemoveDesktopEntries()
{
    // The entries belong to the program beside this one and carry its name.
    const std::string program = (std::filesystem::path(platform::ProgramPath()).parent_path() / "tervax").string();
    if (!tervax::shell::CSystemEntries(program).RemoveFromUserFolders("tervax")) {
        Error("some of the program's desktop entries could not be removed");
        return kExitFailed;
    }
    if (!g_quiet)
        std::puts("The program's desktop entries are removed from your folders.");
    return kExitOk;
}

// The state of an item is on disk for anyone to see: no password. With
// the password the archive key checks each seal.
int Status(const std::vector<std::string>& args, cli::StatusFormat format, bool passwordStdin)
{
    CTervaxSettings settings;
    CZipSecret key;
    std::optional<std::string> typed;
    TypedTexts wipe;
    wipe.Keep(typed);
    // Only --password-stdin asks for the password here; a terminal is never prompted, and a failed
    // check ends the command before any line is printed.
    if (passwordStdin) {
        if (const int check = CheckPassword(true, settings, key, typed, args); check != kExitOk)
            return check;
    }
    int exitCode = kExitOk;
    for (const auto& arg : args) {
        // The ring is passed only when the password was checked, so seals are proved only then.
        const cli::ItemStatus status = cli::StatusOf(arg, Absolute(arg), passwordStdin ? &key : nullptr);
        const std::string line = cli::FormatStatus(status, format);
        std::fwrite(line.data(), 1, line.size(), stdout);
        // Locked, plain and both all count as success; only missing items and non-archives give
        // exit 1.
        if (status.state == "missing" || status.state == "not an archive")
            exitCode = kExitFailed;
    }
    return exitCode;
}

struct Verbosity {
    bool quiet = false;
    bool verbose = false;
};

int RunJobs(const std::string& command, const std::vector<std::string>& args, const std::string& archivePassword,
            bool strong, const CZipSecret& key, Verbosity verbosity, Consent consent)
{
    const bool lock = command == "lock";
    int exitCode = kExitOk;
    // The progress line is drawn only when not quiet and the error output is a terminal; -v picks
    // added or extracted names by the command.
    cli::ConsoleJobList list(!verbosity.quiet && ::isatty(STDERR_FILENO) != 0,
                             !verbosity.verbose ? cli::ConsoleJobList::Entries::Hidden
                             : lock             ? cli::ConsoleJobList::Entries::Added
                                                : cli::ConsoleJobList::Entries::Extracted);
    ConsoleHost host(archivePassword, strong, key, consent);
    std::vector<std::pair<int, std::string>> rows;

    // Before the workers start, so that they inherit the blocked signals.
    cli::InterruptWatch interrupt([&list, &host] {
        host.Cancel();
        list.StopWaiting();
    });
    engine::CWorkQueue queue;
    // On this return the watch is destroyed, which unblocks the signals again.
    if (!queue.Create(engine::kWorkerCount)) {
        Error("the worker threads cannot be started");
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
            Error(arg + ": " + (lock ? paths.plain : paths.archive) + " does not exist");
            exitCode = kExitFailed;
            continue;
        }
        // Rows are numbered by queued items only, so WaitForResults below waits for exactly the
        // queued count; a skipped item takes no number.
        const int row = static_cast<int>(rows.size());
        list.SetRowName(row, paths.name);
        rows.emplace_back(row, arg);
        queue.InsertWorkItem(std::make_unique<engine::SpecificWorkItem>(list, row, request, host));
    }
    // Returns when every queued row has an outcome, or when the first signal stops the wait.
    list.WaitForResults(static_cast<int>(rows.size()));
    if (interrupt.Interrupted()) {
        list.ClearProgress();
        Error("stopping at the next safe point (Ctrl-C again stops at once)");
    }
    // Running jobs stop at their next safe point (or, past it, finish);
    // those still queued are dropped.
    queue.Destroy();

    std::vector<std::string> changed;
    for (const auto& [row, arg] : rows) {
        const engine::JobOutcome outcome = list.OutcomeOf(row);
        // Said once for all of them below.
        if (outcome.result == engine::JobResult::Aborted || outcome.result == engine::JobResult::Interrupted) {
            exitCode = kExitFailed;
            continue;
        }
        if (outcome.Succeeded())
            changed.push_back(arg);
        // NothingToDo is worded here; every other result uses the job's own text.
        const std::string& said =
            outcome.result == engine::JobResult::NothingToDo ? std::string("nothing to do") : outcome.text;
        // A job whose item is not in the state asked for gives an error line and exit 1; otherwise
        // the result goes to standard output unless -q.
        if (!outcome.StateHolds()) {
            Error(arg + ": " + said);
            exitCode = kExitFailed;
        } else if (!verbosity.quiet) {
            std::printf("%s: %s\n", arg.c_str(), said.c_str());
        }
    }
    // After a signal the exit status is 130 whatever else failed; with a and b locked the line
    // reads "interrupted: 2 items locked (a, b), nothing else changed".
    if (interrupt.Interrupted()) {
        if (changed.empty()) {
            Error("interrupted: nothing changed");
        } else {
            std::string names;
            for (const auto& name : changed)
                names += (names.empty() ? "" : ", ") + name;
            Error("interrupted: " + std::to_string(changed.size()) + (changed.size() == 1 ? " item " : " items ") +
                  (lock ? "locked (" : "unlocked (") + names + "), nothing else changed");
        }
        return kExitInterrupted;
    }
    return exitCode;
}

int Run(int argc, char** argv)
{
    bool passwordStdin = false, help = false;
    Verbosity verbosity;
    std::optional<cli::StatusFormat> format;
    Consent consent;
    std::string command;
    std::vector<std::string> paths;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Anything not starting with '-', a lone "-", and every word after "--" is a word: the
        // first is the command and the rest are paths, so options may come before or after the
        // command.
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            (command.empty() ? command : paths.emplace_back()) = arg;
            continue;
        }
        if (arg == "--help" || arg == "-h")
            help = true;
        else if (arg == "--version") {
            std::fputs(cli::Version().c_str(), stdout);
            return kExitOk;
        } else if (arg == "--password-stdin")
            passwordStdin = true;
        else if (arg == "-q" || arg == "--quiet")
            verbosity.quiet = g_quiet = true;
        else if (arg == "-v" || arg == "--verbose")
            verbosity.verbose = true;
        else if (arg == "--json")
            format = cli::StatusFormat::Json;
        else if (arg == "-0" || arg == "--null")
            format = cli::StatusFormat::Null;
        else if (arg == "--allow-classic")
            consent.classic = true;
        else if (arg == "--allow-other-owner")
            consent.otherOwner = true;
        else if (arg == "--")
            optionsDone = true;
        else
            return Usage("unknown option " + arg.substr(0, arg.find('=')), cli::IsCommand(command) ? command : "");
    }
    if (command == "help") {
        if (paths.size() > 1)
            return Usage("help takes one command", "help");
        // "help --help" is the help of help itself.
        if (!paths.empty() || !help)
            command = paths.empty() ? std::string() : paths[0];
        help = true;
        paths.clear();
    }
    // Also reached by "help bogus", once the word after help has become the command.
    if (!command.empty() && !cli::IsCommand(command))
        return Usage("unknown command '" + command + "'");
    if (help) {
        // CommandHelp cannot be empty here: the command passed IsCommand above.
        std::fputs((command.empty() ? cli::Help() : *cli::CommandHelp(command)).c_str(), stdout);
        return kExitOk;
    }
    if (command.empty())
        return Usage("no command given");
    // Options are checked against the command only after help, so "lock --json --help" still shows
    // the help.
    if (format && command != "status")
        return Usage("--json and -0 belong to status", command);
    if ((verbosity.quiet || verbosity.verbose) && command != "lock" && command != "unlock")
        return Usage("-q and -v belong to lock and unlock", command);
    if (verbosity.quiet && verbosity.verbose)
        return Usage("-q and -v exclude each other", command);
    if (consent.classic && command != "unlock")
        return Usage("--allow-classic belongs to unlock", command);
    if (consent.otherOwner && command != "unlock")
        return Usage("--allow-other-owner belongs to unlock", command);

    // These three run without CheckPassword: passwd and recover ask on their own, and
    // remove-desktop-entries asks nothing.
    if (command == "passwd")
        return paths.empty() ? SetPassword(passwordStdin) : Usage("passwd takes no argument", command);
    if (command == "recover")
        return Recover(paths, passwordStdin);
    if (command == "remove-desktop-entries")
        return paths.empty() ? RemoveDesktopEntries() : Usage("remove-desktop-entries takes no argument", command);
    // status is counted among the commands that need paths, but it returns below before any
    // password is asked.
    const bool jobs = command == "lock" || command == "unlock" || command == "status";
    if (jobs && paths.empty())
        return Usage(command + " needs at least one PATH", command);
    if (command == "protection" && (paths.size() != 1 || (paths[0] != "strong" && paths[0] != "classic")))
        return Usage("protection takes strong or classic", command);
    if (command == "recovery-key" && !paths.empty())
        return Usage("recovery-key takes no argument", command);
    if (command == "status")
        return Status(paths, format.value_or(cli::StatusFormat::Lines), passwordStdin);

    CTervaxSettings settings;
    CZipSecret key;
    std::optional<std::string> typed;
    TypedTexts wipe;
    wipe.Keep(typed);
    // Only lock and unlock pass their paths here, so a missing password can point to recover for
    // their archives.
    if (const int check = CheckPassword(passwordStdin, settings, key, typed, jobs ? paths : std::vector<std::string>());
        check != kExitOk)
        return check;
    if (command == "protection")
        return Protection(paths[0], settings, key, *typed);
    if (command == "recovery-key")
        return ShowRecoveryKey(key);
    // Only lock and unlock reach this line; the archive password comes from cli::ArchivePassword,
    // not from the typed one.
    return RunJobs(command, paths, cli::ArchivePassword(), settings.protection == 1, key, verbosity, consent);
}

}  // namespace

int main(int argc, char** argv)
{
    platform::PrepareProcess();
    platform::KeepOutOfCoreDumps();
    platform::HoldStandardOutput();
    // Run returns a status rather than exiting, so standard output is still closed and checked
    // below.
    const int exitCode = Run(argc, argv);
    // What was printed counts only once it is written (a full disk, a closed pipe).
    if (!platform::CloseStandardOutput("tervax-cli"))
        return exitCode == kExitOk ? kExitFailed : exitCode;
    return exitCode;
}
