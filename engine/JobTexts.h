#pragma once
// The texts a job leaves in its row, and the outcomes that carry them.
#include <cstddef>
#include <string>

#include "engine/JobOutcome.h"
#include "engine/JobPaths.h"

namespace engine {

inline constexpr const char* kLockComplete = "The Lock is complete";
inline constexpr const char* kUnlockComplete = "The Unlock is complete";
// Unlocked on the user's word: nothing proved the archive untouched.
inline constexpr const char* kUnlockCompleteClassic =
    "The Unlock is complete (classic protection: its content could not be proven untouched)";
inline constexpr const char* kAborted = "Aborted";
inline constexpr const char* kInterrupted = "Interrupted: nothing changed";
// A request that named its direction found the item already in that state.
inline constexpr const char* kAlreadyLocked = "Nothing done: already locked";
inline constexpr const char* kNotLocked = "Nothing done: not locked";

// Why nothing proves an unsealed archive untouched: it is classic, or strong
// without its seal (made before seals, or the seal was removed since).
inline std::string UnprovenWhy(bool classic)
{
    return classic ? "classic protection, not sealed" : "strong, seal missing";
}

// The plain item and its archive are both on disk.
inline std::string BothExistText(const JobPaths& paths, const std::string& why = {})
{
    return "Nothing done: both " + paths.plain + " and its archive exist" + (why.empty() ? "" : " (" + why + ")");
}

namespace outcome {

inline JobOutcome LockComplete() { return {JobResult::LockComplete, kLockComplete}; }
inline JobOutcome UnlockComplete() { return {JobResult::UnlockComplete, kUnlockComplete}; }
inline JobOutcome UnlockCompleteUnproven(bool classic)
{
    return {JobResult::UnlockComplete,
            classic ? std::string(kUnlockCompleteClassic)
                    : "The Unlock is complete (" + UnprovenWhy(false) + ": its content could not be proven untouched)"};
}
inline JobOutcome AlreadyLocked() { return {JobResult::AlreadyLocked, kAlreadyLocked}; }
inline JobOutcome NotLocked() { return {JobResult::NotLocked, kNotLocked}; }
inline JobOutcome Aborted() { return {JobResult::Aborted, kAborted}; }
inline JobOutcome Interrupted() { return {JobResult::Interrupted, kInterrupted}; }
inline JobOutcome NothingToDo() { return {JobResult::NothingToDo, {}}; }
inline JobOutcome BothExist(const JobPaths& paths, const std::string& why = {})
{
    return {JobResult::BothExist, BothExistText(paths, why)};
}
// `text` is the whole row text of a failure ("Lock failed: ...", "Failed: ...").
inline JobOutcome Failed(std::string text) { return {JobResult::Failed, std::move(text)}; }
inline JobOutcome Refused(std::string text) { return {JobResult::Refused, std::move(text)}; }

inline JobOutcome Unnamed(const std::string& path)
{
    return Failed("Failed: " + path + " does not name a file or folder that can be locked");
}
inline JobOutcome ForeignHelper(const std::string& helper)
{
    return Failed("Failed: " + helper +
                  " has the name of one of the program's work files but was not made by this program for you; it was "
                  "left alone (move or rename it, then try again)");
}
// Something went wrong that no step foresaw (an exception that reached the
// top of the job's thread).
inline JobOutcome Unexpected(const std::string& what) { return Failed("Failed: " + what); }
// Both forms compared file by file (folders aside).
inline std::string CountText(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}
inline JobOutcome BothHoldTheSame(const JobPaths& paths)
{
    return {JobResult::BothExist, "Nothing done: both " + paths.plain + " and its archive exist; both hold the same content"};
}
inline JobOutcome ItemIncomplete(const JobPaths& paths, std::size_t held, std::size_t total)
{
    return {JobResult::BothExist, "Nothing done: both exist, and " + paths.plain + " is incomplete (" + CountText(held) +
                                      " of " + CountText(total) +
                                      " files); the archive holds everything: unlock again to restore it"};
}
inline JobOutcome BothDiffer(const JobPaths& paths, std::size_t matching, std::size_t itemFiles, std::size_t archiveFiles)
{
    return {JobResult::BothExist, "Nothing done: both " + paths.plain + " and its archive exist and hold different files (" +
                                      CountText(matching) + " of its " + CountText(itemFiles) +
                                      " files are in the archive as they are; the archive holds " +
                                      CountText(archiveFiles) + "); neither was changed"};
}
// What an archive that cannot decide what is removed lists, against the
// item beside it.
inline std::string ListedText(std::size_t matching, std::size_t itemFiles, std::size_t archiveFiles)
{
    if (matching == itemFiles && matching == archiveFiles)
        return "the same " + CountText(itemFiles) + " files as the item";
    if (matching == itemFiles)
        return "the item's " + CountText(itemFiles) + " files and " + CountText(archiveFiles - matching) + " more";
    return CountText(matching) + " of the item's " + CountText(itemFiles) + " files as they are, and " +
           CountText(archiveFiles) + " files in all";
}
// The plain item beside an archive that cannot decide what is removed
// (another user's, or one nothing proves): neither is touched, and the user
// is told which is which. `doubt` follows "an archive that"; `listed` (may
// be empty) what it lists.
inline JobOutcome BothKept(const JobPaths& paths, const std::string& doubt, const std::string& listed = {})
{
    return {JobResult::BothExist, "Nothing done: " + paths.plain + " is the plain item and " + paths.archive +
                                      " an archive that " + doubt + (listed.empty() ? "" : "; it lists " + listed) +
                                      ". Nothing is removed on the strength of such an archive: both were kept"};
}
// Something other than a regular file stands at the archive's name: the
// item is not locked, and nothing is done.
inline JobOutcome NotAnArchive(const JobPaths& paths, const std::string& kind)
{
    return Failed("Nothing done: " + paths.archive + " is " + kind + ", not an archive");
}
// A symbolic link as the item: locking it would store a few bytes of link
// and leave what it points to readable.
inline JobOutcome ItemIsLink(const JobPaths& paths, const std::string& target)
{
    return Failed("Nothing done: " + paths.plain + " is a symbolic link to " + target + "; lock the target instead");
}

}  // namespace outcome

// What the user is asked before an unsealed archive is unlocked while new
// archives are strong, and what its row says when the answer is no.
inline constexpr const char* kUnprovenAsk = " Unlock it anyway?";
inline std::string UnprovenQuestion(const std::string& archivePath, bool classic)
{
    return archivePath + " (" + UnprovenWhy(classic) + "): its content cannot be proven untouched." + kUnprovenAsk;
}
// The question without its last sentence, for a host that does not ask.
inline std::string UnprovenStatement(const std::string& question)
{
    const std::string ask = kUnprovenAsk;
    const bool asks = question.size() >= ask.size() && question.compare(question.size() - ask.size(), ask.size(), ask) == 0;
    std::string statement = asks ? question.substr(0, question.size() - ask.size()) : question;
    if (!statement.empty() && statement.back() == '.')
        statement.pop_back();
    return statement;
}
inline std::string UnprovenRefused(bool classic)
{
    return "Unlock refused (" + UnprovenWhy(classic) + "): its content cannot be proven untouched; the archive was kept";
}
// What the user is asked before an archive of another user is unlocked,
// and what its row says when the answer is no. `owner`: "another user (...)".
inline std::string OtherOwnerQuestion(const std::string& archivePath, const std::string& owner)
{
    return archivePath + " belongs to " + owner +
           ", not to you: it may hold anything under your item's name. Unlock it anyway?";
}
inline std::string OtherOwnerRefused(const std::string& archivePath, const std::string& owner)
{
    return "Unlock refused: " + archivePath + " belongs to " + owner +
           ", not to you, and you did not allow it; the archive was kept and nothing was written";
}

}  // namespace engine
