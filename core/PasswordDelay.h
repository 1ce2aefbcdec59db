#pragma once
// The one rule for every check of the program password, in every program
// of ours: a growing wait after wrong passwords (1 s, 2 s, 4 s ... at most
// 30 s), and one check at a time per user. The wait state is a file in the
// runtime folder, so a new process or another program of ours does not
// reset it; its lock is held from the wait through the check, so processes
// started together take turns, each waiting after the one before it. A
// right password clears the wait. When the state cannot be kept, no
// password is checked at all (a check without the wait would make guessing
// fast).
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace tervax {

struct PasswordDelay {
    enum class Result {
        Right,
        Wrong,
        TooSoon,  // not checked: the wait is not over, or another check of the user's is under way
    };
    struct Turn {
        Result result = Result::TooSoon;
        std::chrono::milliseconds wait{0};  // TooSoon: about how long is left
    };
    // The state cannot be kept (no runtime folder, a file that cannot be
    // opened): its text says what, for the user.
    struct Unavailable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // Told, before this process waits, how long (zero when not yet known:
    // another check of the user's holds the turn).
    using Waiting = std::function<void(std::chrono::milliseconds)>;

    // Waits its turn and then for the wait left, and runs `check` (true: the
    // password is right) under the lock; the failure is counted or cleared
    // before the lock goes. For programs that may block (tervax-cli).
    static Result CheckWaiting(const std::function<bool()>& check, const Waiting& waiting = {});
    // Never blocks (a window's event loop must go on): TooSoon with the
    // wait left when the check may not run now; the user tries again.
    static Turn CheckNow(const std::function<bool()>& check);

    // Clears the failures, as a right password does.
    static void Succeeded();
    // The wait after `failures` wrong passwords in a row.
    static std::chrono::seconds After(int failures);
    // The wait state's file.
    static std::string StatePath();
};

}  // namespace tervax
