#pragma once
// A growing wait after wrong program passwords (1 s, 2 s, 4 s ... at most
// 30 s), so that guessing is slow. Kept per user in the runtime folder, so
// that starting a new process or another program of ours does not reset
// it; a right password does.
#include <chrono>

namespace tervax {

struct PasswordDelay {
    // How long the next try must still wait (zero when it may go now).
    static std::chrono::milliseconds Remaining();
    static void Failed();
    static void Succeeded();
    // The wait after `failures` wrong passwords in a row.
    static std::chrono::seconds After(int failures);
};

}  // namespace tervax
