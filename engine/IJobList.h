#pragma once
// The rows of the job window as the jobs see them, one row per job. Called
// from worker threads; an implementation must not make the caller wait on
// another thread (the GUI queues each call to its window, the console prints
// it).
#include <string>

#include "engine/JobOutcome.h"

namespace engine {

class IJobList {
public:
    virtual ~IJobList() = default;

    // The job has started: its row comes into view with a progress bar.
    virtual void Started(int row) = 0;
    virtual void SetProgress(int row, int percent) = 0;  // 0..100
    // An entry (a file, folder or link, named as in the archive) was
    // written into the archive or came out of it; an unlock calls it from
    // several threads of one job at once.
    virtual void EntryDone(int /*row*/, const std::string& /*entryName*/) {}
    // The job has run: the bar goes and the row shows the outcome.
    virtual void Finished(int row, const JobOutcome& outcome) = 0;
    // The job never ran (the program stopped first).
    virtual void Aborted(int row) = 0;
};

}  // namespace engine
