// Work spread over threads: every index once, a false result or an
// exception stops the rest, and an exception reaches the caller instead of
// ending the program.
#include "platform/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(ParallelFor, RunsEveryIndexOnce)
{
    std::vector<std::atomic<int>> seen(1000);
    EXPECT_TRUE(platform::ParallelFor(seen.size(), 4, [&](std::size_t i, unsigned worker) {
        EXPECT_LT(worker, 4u);
        ++seen[i];
        return true;
    }));
    for (const auto& count : seen)
        EXPECT_EQ(count.load(), 1);
}

TEST(ParallelFor, AnExceptionOnAnyThreadReachesTheCaller)
{
    std::atomic<int> calls{0};
    EXPECT_THROW(platform::ParallelFor(10000, 4,
                                       [&](std::size_t i, unsigned) {
                                           ++calls;
                                           if (i == 17)
                                               throw std::runtime_error("entry 17");
                                           // Slow enough that the throw (slow under the
                                           // sanitizers) stops the rest before they are done.
                                           std::this_thread::sleep_for(std::chrono::microseconds(100));
                                           return true;
                                       }),
                 std::runtime_error);
    EXPECT_LT(calls.load(), 10000);
    EXPECT_FALSE(platform::ParallelFor(100, 4, [](std::size_t i, unsigned) { return i != 3; }));
}
