#pragma once
// What a fuzz harness sets up around the code it fuzzes (a scratch folder,
// the input written as a file) can fail for reasons of the machine: /tmp
// full or read-only, too many open files. That is no fault of the input nor
// of the code: the input is skipped and the failure reported as the
// environment's, where a crash would stop the run and name a false fault.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

namespace tervax::test {

class FuzzEnvironmentFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `step`, a part of the harness's own setting up: whatever it throws
// is the environment's failure.
template <class Step>
decltype(auto) FuzzSetUp(Step&& step)
{
    try {
        return std::forward<Step>(step)();
    } catch (const std::exception& e) {
        throw FuzzEnvironmentFailure(e.what());
    }
}

// Runs one input through `run` (the harness's body); an environment failure
// skips the input, reported on standard error (the first time, then at every
// power of two, so that a run on a broken machine stays readable). A skipped
// input returns -1: libFuzzer keeps it out of the corpus, and the replay
// driver counts it.
template <class Run>
int FuzzInput(Run&& run)
{
    try {
        return std::forward<Run>(run)();
    } catch (const FuzzEnvironmentFailure& e) {
        static std::size_t skipped = 0;
        ++skipped;
        if ((skipped & (skipped - 1)) == 0)
            std::fprintf(stderr, "environment failure, input skipped (%zu so far): %s\n", skipped, e.what());
        return -1;
    }
}

}  // namespace tervax::test
