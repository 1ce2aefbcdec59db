/*
 * Recording versions of the job list and job host let the engine tests run jobs and read back what
 * was reported. RunJob builds a request with Request, runs a SpecificWorkItem on row 0 of a
 * RecordingList on the calling thread, and returns that row's text. MakeSampleTree builds a tree
 * with every kind of entry the engine must carry, and Snap reduces a tree to a map that can be
 * compared before and after a lock and unlock. Names and UnzipAccepts check for leftovers and
 * check archives with the command-line unzip tool.
 */
#include "engine/EngineTestSupport.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/JobTexts.h"
#include "engine/SpecificWorkItem.h"
#include "support/TestEnv.h"

namespace enginetest {

void RecordingList::SetProgress(int, int percent)
{
    // Counted without the mutex, so read progressCalls only once the job has ended.
    ++progressCalls;
    if (onProgress)
        onProgress(percent);
}

void RecordingList::EntryDone(int, const std::string& entryName)
{
    if (onEntry)
        onEntry(entryName);
}

void RecordingList::Finished(int row, const engine::JobOutcome& outcome)
{
    // Jobs may finish on other threads, so the outcome map is only touched under the mutex, as in
    // Outcome and Ended.
    std::lock_guard guard(m_mutex);
    m_outcomes[row] = outcome;
}

void RecordingList::Aborted(int row)
{
    std::lock_guard guard(m_mutex);
    // An abort is stored like a finish, so Ended reports true for aborted rows too.
    m_outcomes[row] = engine::outcome::Aborted();
}

engine::JobOutcome RecordingList::Outcome(int row)
{
    std::lock_guard guard(m_mutex);
    const auto found = m_outcomes.find(row);
    // A row that never ended gives a default JobOutcome, so Text returns an empty string for it.
    return found == m_outcomes.end() ? engine::JobOutcome() : found->second;
}

bool RecordingList::Ended(int row)
{
    std::lock_guard guard(m_mutex);
    return m_outcomes.count(row) != 0;
}

void TestHost::ShowMessage(const std::string& text, const std::string&, engine::MessageIcon)
{
    std::lock_guard guard(m_mutex);
    messages.push_back(text);
}

void TestHost::AddItem(const std::string& plainPath)
{
    std::lock_guard guard(m_mutex);
    added.push_back(plainPath);
}

engine::JobRequest Request(const std::string& path, const std::string& direction)
{
    // Anything other than "-hide" or "-show", including the empty default, becomes FromDisk, as
    // when the file manager forwards a bare path.
    const auto way = direction == "-hide"   ? engine::Direction::Lock
                     : direction == "-show" ? engine::Direction::Unlock
                                            : engine::Direction::FromDisk;
    return engine::JobRequest::For(path, way, engine::JobOrigin::MainWindow);
}

std::string RunJob(const std::string& path, TestHost& host, RecordingList& list, const std::string& direction)
{
    auto item = std::make_unique<engine::SpecificWorkItem>(list, 0, Request(path, direction), host);
    // The work runs on this thread, so the outcome is already stored when Text reads it.
    item->DoWork(0);
    return list.Text(0);
}

void MakeSampleTree(const fs::path& root)
{
    using tervax::test::writeFile;
    fs::create_directories(root / "empty folder");
    fs::create_directories(root / "d1" / "d2" / "d3" / "d4" / "d5" / "d6" / "d7" / "d8");
    writeFile(root / "d1" / "d2" / "d3" / "d4" / "d5" / "d6" / "d7" / "d8" / "deep.txt", "deep down");
    writeFile(root / "empty.txt", "");
    writeFile(root / "tiny.bin", std::string("\0\1\2", 3));
    writeFile(root / "four", "1234");
    std::string big;
    // Each byte is (i * 7919) % 251, so the 200000 bytes are not one repeated value.
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>((i * 7919) % 251);
    writeFile(root / "big.bin", big);
    writeFile(root / "text.txt", std::string(50000, 'a') + "tail");
    writeFile(root / "Été café ü.txt", "non-ascii");
    writeFile(root / "with blanks 'and' \"quotes\".txt", "quoted");
    writeFile(root / "back\\slash", "backslash");
    writeFile(root / "run.sh", "#!/bin/sh\necho hi\n");
    ::chmod((root / "run.sh").c_str(), 0755);
    writeFile(root / "readonly.txt", "read only");
    ::chmod((root / "readonly.txt").c_str(), 0444);
    fs::create_directories(root / "ro folder");
    writeFile(root / "ro folder" / "inside.txt", "inside");
    fs::create_symlink("text.txt", root / "link to text");
    fs::create_symlink("/nonexistent/target", root / "dangling");
    fs::create_directory_symlink("d1/d2", root / "dirlink");
    // Even second times so the archive's two-second resolution keeps them;
    // folders last, deepest first, as their contents change their times.
    std::vector<fs::path> folders{root};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Links are skipped: utimes follows them, and would change the target's times or fail on
        // the dangling link.
        if (entry.is_symlink())
            continue;
        if (entry.is_directory()) {
            folders.push_back(entry.path());
            continue;
        }
        // Index 0 is the access time and index 1 the modification time; both get the same value.
        struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
        ::utimes(entry.path().c_str(), times);
    }
    ::chmod((root / "ro folder").c_str(), 0555);
    // The root was pushed first, so it is the last folder to get its time.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        struct timeval times[2] = {{1400000000, 0}, {1400000000, 0}};
        ::utimes(it->c_str(), times);
    }
}

Snapshot Snap(const fs::path& root)
{
    Snapshot snap;
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = pending.back();
        pending.pop_back();
        std::error_code error;
        // With the error_code overload, a folder that cannot be opened adds no entries instead of
        // throwing.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            const std::string rel = fs::relative(entry.path(), root).string();
            std::string text = std::to_string(st.st_mode & 07777) + " ";
            if (S_ISLNK(st.st_mode)) {
                text += "link " + fs::read_symlink(entry.path()).string();
            } else if (S_ISDIR(st.st_mode)) {
                // Halving the time matches the archive's two-second resolution: 1500000000 and
                // 1500000001 both give 750000000.
                text += "folder " + std::to_string(st.st_mtime / 2);
                pending.push_back(entry.path());
            } else if (!S_ISREG(st.st_mode)) {
                text += "special";
            } else {
                const std::string data = tervax::test::readFile(entry.path());
                // Size plus a std::hash of the contents stand in for the bytes themselves, which
                // keeps large files like big.bin out of the map.
                text += "file " + std::to_string(st.st_mtime / 2) + " " + std::to_string(data.size()) + " " +
                        std::to_string(std::hash<std::string>{}(data));
            }
            snap[rel] = text;
        }
    }
    return snap;
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool UnzipAccepts(const fs::path& zip)
{
    // -t only tests the archive and -qq silences it; only the exit status counts, 0 meaning every
    // entry checked out with the password.
    return tervax::test::runCommand("unzip -t -qq -P '" + std::string(kArchivePassword) + "' '" + zip.string() +
                                    "' >/dev/null 2>&1") == 0;
}

}  // namespace enginetest
