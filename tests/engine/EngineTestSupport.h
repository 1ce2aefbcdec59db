#pragma once
// Shared pieces of the engine tests: recording implementations of the
// reporting interfaces, a sample tree with every kind of entry the program
// must carry, and a snapshot that compares two trees.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/IJobHost.h"
#include "engine/IJobList.h"

namespace enginetest {

namespace fs = std::filesystem;

inline constexpr const char* kArchivePassword = "Rxpe4083QWZN71ku905HTB6";

class RecordingList : public engine::IJobList {
public:
    void EnsureVisible(int) override {}
    void StartProgress(int, int) override {}
    void SetProgress(int, int, int percent) override;
    void EndProgress(int, int) override {}
    void SetItemText(int row, int column, const std::string& text) override;

    std::string Text(int row, int column);
    int progressCalls = 0;
    std::function<void(int)> onProgress;  // test hook, called with the percentage

private:
    std::mutex m_mutex;
    std::map<std::pair<int, int>, std::string> m_texts;
};

class TestHost : public engine::IJobHost {
public:
    void ShowMessage(const std::string& text, const std::string& caption, engine::MessageIcon) override;
    void AddItem(const std::string& plainPath) override;
    void JobsIdle() override { ++idleCalls; }
    std::atomic<int>& BusyCounter() override { return busy; }
    std::string ArchivePassword() override { return password; }

    std::string password = kArchivePassword;
    std::vector<std::string> messages;
    std::vector<std::string> added;
    std::atomic<int> busy{0};
    int idleCalls = 0;
};

// The job command string for `path`: with a direction switch ("-hide",
// "-show") as the main window builds it, or without one as the file
// manager forwards a path (the direction then comes from the disk).
std::string JobCommand(const std::string& path, const std::string& direction = {});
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
