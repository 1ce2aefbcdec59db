#pragma once
// Named moments of a job at which a test can stop it as a crash would:
// nothing after that moment runs, no clean-up included. Without a hook set,
// Cut is always false.
#include <functional>

namespace engine {

class FaultPoint {
public:
    using Hook = std::function<bool(const char* point)>;

    static void SetHook(Hook hook);
    // True when the job must stop at `point`.
    static bool Cut(const char* point);
};

}  // namespace engine
