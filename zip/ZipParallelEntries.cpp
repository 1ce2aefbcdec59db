#include "zip/ZipParallelEntries.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/WorkerGroup.h"
#include "zip/ZipArchive.h"

namespace {

// Counts the bytes of an extraction as they come, so that the progress of a
// large entry moves while it is extracted, not only once it is done.
class CountingCallback : public CZipActionCallback {
public:
    explicit CountingCallback(std::atomic<std::uint64_t>& done) : m_done(done) {}
    bool Callback(int progress) override
    {
        if (progress > 0) {
            m_done.fetch_add(static_cast<std::uint64_t>(progress));
            m_counted += static_cast<std::uint64_t>(progress);
        }
        return true;
    }
    // What was counted for the entry that just ended, and a fresh start.
    std::uint64_t Take()
    {
        const std::uint64_t counted = m_counted;
        m_counted = 0;
        return counted;
    }

private:
    std::atomic<std::uint64_t>& m_done;
    std::uint64_t m_counted = 0;
};

}  // namespace

CZipParallelEntries::CZipParallelEntries(const CZipArchive& source, std::string_view password, unsigned threads)
    : m_source(source), m_password(password), m_threads(threads)
{
    if (m_threads == 0)
        m_threads = platform::CoreCount();
}

void CZipParallelEntries::Run(const std::vector<int>& indices, const std::vector<std::uint64_t>& sizes, const Job& job,
                              const Progress& progress) const
{
    if (indices.empty())
        return;
    // Side by side, large entries are decrypted by the interleaver, a few
    // in one loop: threads beside those of the cores read them (they mostly
    // wait for its chunks), so that it has company while the cores' threads
    // go on with the small entries. Each thread holds buffers of its own
    // and, where the directory cannot be shared, a copy of it: then the
    // extra ones come only for archives of few entries.
    std::size_t large = 0;
    if (m_sideBySide)
        for (std::size_t i = 0; i < indices.size() && large < CZipStreamInterleaver::kStreamsAThread; ++i)
            large += i < sizes.size() && sizes[i] > CZipDecryptedBatch::kMostSize;
    const std::size_t extra = indices.size() <= kExtraReadersUpTo || m_source.CanShareDirectory() ? large : 0;
    CZipStreamInterleaver interleaver(m_threads);
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = 0;
    std::exception_ptr error;

    // Small enough to be decrypted beside its neighbours (the sizes are the
    // plain ones; the library checks the stored ones itself).
    const auto small = [&](std::size_t i) { return i < sizes.size() && sizes[i] <= CZipDecryptedBatch::kMostSize; };

    auto work = [&] {
        try {
            CZipArchive archive;
            CountingCallback counter(done);
            // One parsed directory for every thread; an archive that cannot
            // share it (volumes, memory) is opened whole.
            if (!archive.OpenArchiveSharing(m_source))
                archive.OpenArchive(m_source.GetArchivePath(), CZipArchive::zipOpenReadOnly);
            archive.RegisterCallback(&counter, CZipArchive::cbExtract);
            archive.UseAesKeyCache(m_aesKeys);
            if (large > 1)
                archive.UseStreamInterleaver(&interleaver);
            try {
                if (!m_password.Empty())
                    archive.SetArchivePassword(m_password.View());
                int group[CZipDecryptedBatch::kMostEntries];
                for (;;) {
                    if (failed.load())
                        break;
                    // One entry, or up to four small neighbours at once.
                    std::size_t first = next.load();
                    std::size_t end;
                    do {
                        end = first + 1;
                        if (m_sideBySide && first < indices.size() && small(first))
                            while (end < indices.size() && end - first < CZipDecryptedBatch::kMostEntries && small(end))
                                ++end;
                    } while (!next.compare_exchange_weak(first, end));
                    if (first >= indices.size())
                        break;
                    end = std::min(end, indices.size());
                    if (end - first > 1) {
                        std::copy(indices.begin() + static_cast<std::ptrdiff_t>(first),
                                  indices.begin() + static_cast<std::ptrdiff_t>(end), group);
                        archive.DecryptAhead(group, static_cast<unsigned>(end - first));
                    }
                    for (std::size_t i = first; i < end; ++i) {
                        if (i > first && failed.load())
                            break;
                        job(archive, indices[i]);
                        const std::uint64_t size = i < sizes.size() ? sizes[i] : 0;
                        const std::uint64_t counted = counter.Take();
                        if (size > counted)
                            done.fetch_add(size - counted);
                    }
                }
                archive.RegisterCallback(nullptr, CZipArchive::cbExtract);
                archive.CloseArchive();
            } catch (...) {
                archive.RegisterCallback(nullptr, CZipArchive::cbExtract);
                archive.CloseArchive(CZipArchive::afAfterException);
                throw;
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            --running;
        }
        finished.notify_all();
    };

    // Declared after what its threads use, so that it joins them first.
    // The large entries' extra readers mostly wait for the interleaver's
    // chunks: they hold no core of the budget.
    platform::WorkerGroup group;
    platform::WorkerGroup readers(platform::WorkerGroup::Kind::DiskWait);
    const unsigned cores = group.Reserve(static_cast<unsigned>(std::min<std::size_t>(m_threads, indices.size())));
    const unsigned threads =
        cores + readers.Reserve(static_cast<unsigned>(std::min<std::size_t>(extra, indices.size() - cores)));
    running = threads;
    const auto body = [&](unsigned) { work(); };
    if (const unsigned started = group.Start(body) + readers.Start(body); started < threads) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            running -= threads - started;
            if (started == 0)
                running = 1;
        }
        if (started == 0)
            work();  // no thread to be had: this one does it all
    }
    std::uint64_t reported = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(40));
            const std::uint64_t now = done.load();
            if (progress && now != reported) {
                lock.unlock();
                progress(now - reported);
                lock.lock();
                reported = now;
            }
        }
    }
    group.Wait();
    readers.Wait();
    if (error)
        std::rethrow_exception(error);
    const std::uint64_t now = done.load();
    if (progress && now != reported)
        progress(now - reported);
}
