#pragma once
// Shared pieces of the engine tests: recording implementations of the
// reporting interfaces, a sample tree with every kind of entry the program
// must carry, and a snapshot that compares two trees.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/IJobHost.h"
#include "engine/IJobList.h"
#include "engine/JobRequest.h"

namespace enginetest {

namespace fs = std::filesystem;

inline constexpr const char* kArchivePassword = "Rxpe4083QWZN71ku905HTB6";

class RecordingList : public engine::IJobList {
public:
    void Started(int) override {}
    void SetProgress(int, int percent) override;
    void EntryDone(int, const std::string& entryName) override;
    void Finished(int row, const engine::JobOutcome& outcome) override;
    void Aborted(int row) override;

    // The row's outcome (NothingToDo with no text until the job has ended).
    engine::JobOutcome Outcome(int row);
    std::string Text(int row) { return Outcome(row).text; }
    bool Ended(int row);
    int progressCalls = 0;
    std::function<void(int)> onProgress;  // test hook, called with the percentage
    std::function<void(const std::string&)> onEntry;  // test hook, called with each entry's name

private:
    std::mutex m_mutex;
    std::map<int, engine::JobOutcome> m_outcomes;
};

class TestHost : public engine::IJobHost {
public:
    void ShowMessage(const std::string& text, const std::string& caption, engine::MessageIcon) override;
    void AddItem(const std::string& plainPath) override;
    void JobsIdle() override { ++idleCalls; }
    std::atomic<int>& BusyCounter() override { return busy; }
    std::string ArchivePassword() override { return password; }
    bool StrongProtection() override { return strong; }
    CZipSecret ArchiveKey() override { return CZipSecret(key); }
    const engine::CancelToken& Cancellation() override { return *cancel; }

    std::string password = kArchivePassword;
    bool strong = false;
    std::string key;  // the archive key of strong protection
    std::unique_ptr<engine::CancelToken> cancel = std::make_unique<engine::CancelToken>();
    // Jobs on several threads report here; read them once the jobs are done.
    std::vector<std::string> messages;
    std::vector<std::string> added;
    std::atomic<int> busy{0};
    int idleCalls = 0;

private:
    std::mutex m_mutex;  // guards messages and added
};

// The request for `path`: with a direction ("-hide" locks, "-show" unlocks)
// as the main window makes it, or without one as the file manager forwards
// a path (the direction then comes from the disk).
engine::JobRequest Request(const std::string& path, const std::string& direction = {});
// Runs one job for `path` on this thread and returns its row text.
std::string RunJob(const std::string& path, TestHost& host, RecordingList& list, const std::string& direction = {});

// Files, empty and tiny files, empty and deep folders, odd names, read-only
// and executable entries, links.
void MakeSampleTree(const fs::path& root);

// Everything below `root`: relative path -> description (kind, permission bits, contents or link
// target, modification time at two-second resolution for files).
using Snapshot = std::map<std::string, std::string>;
Snapshot Snap(const fs::path& root);

// Whether `unzip -t` accepts the archive with the archive password.
bool UnzipAccepts(const fs::path& zip);

// Lists every name in `folder` (to find leftovers).
std::vector<std::string> Names(const fs::path& folder);

}  // namespace enginetest
