#pragma once
// The one place that starts threads for data work. The process has a budget
// of cores (CoreCount, sized once); a group asks for the threads it could
// use and is granted as many as are free, and always at least one, even past
// the budget, so that every group makes progress whoever holds the rest
// (a second job's work, or the next stage inside one). Every running thread
// holds one core of the budget and gives it back as it ends.
//
// Disk-wait groups (threads that mostly wait for fsync or unlink) are sized
// on their own (DiskWaitThreads) and not counted against the cores.
//
// Each thread runs the group's body inside a catch-all: the first exception
// any of them lets out is handed to the owner by Join, never ends the
// program. A thread that cannot be started gives its share back, and the
// owner's own thread does what no helper took.
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace platform {

// The threads worth running for work that keeps a core busy.
unsigned CoreCount();
// The threads worth running for calls that mostly wait on the disk (fsync,
// unlink on a disk that discards): many waiting at once let the file
// system commit them together.
unsigned DiskWaitThreads();

class WorkerGroup {
public:
    enum class Kind { Cores, DiskWait };
    // Runs on each thread; `worker` counts them from 0.
    using Body = std::function<void(unsigned worker)>;

    explicit WorkerGroup(Kind kind = Kind::Cores) : m_kind(kind) {}
    // Joins: the owner tells its threads to stop first.
    ~WorkerGroup() { Join(); }
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Asks for up to `wanted` threads and holds what is granted (see above;
    // none when `wanted` is 0), so that the owner can size its buffers by
    // it before any thread runs. Asking again adds to the grant.
    unsigned Reserve(unsigned wanted);
    // Starts the threads reserved, each running `body`; returns how many
    // started (those that could not give their share back). Once between
    // joins.
    unsigned Start(Body body);
    // Reserve, then Start.
    unsigned Start(unsigned wanted, Body body);

    unsigned Size() const { return static_cast<unsigned>(m_threads.size()); }

    // Waits for every thread and gives back what was reserved and never
    // started. Returns the first exception a thread let out (null: none).
    std::exception_ptr Join() noexcept;
    // Join, then throws that exception here.
    void Wait();

    // The cores of the budget, and how many are held now.
    static unsigned Budget();
    static unsigned Held();
    // Tests stand in for a system that refuses new threads: while on, no
    // thread of any group starts.
    static void RefuseThreads(bool refuse);

private:
    void Run(unsigned worker) noexcept;
    void GiveBack(unsigned count) noexcept;

    Kind m_kind;
    Body m_body;
    unsigned m_reserved = 0;  // granted, not yet started
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_failed{false};
    std::exception_ptr m_error;  // written by the first thread that fails, read after the joins
};

}  // namespace platform
