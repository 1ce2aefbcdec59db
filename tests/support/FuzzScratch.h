#pragma once
// The working room of a fuzz input. A folder that cannot be made or a file
// that cannot be written there (a full or read-only /tmp) is the machine's
// fault, not the code's: it is said on stderr and the input is skipped,
// where an uncaught exception would end the run as a crash.
#include <memory>
#include <string>

#include "support/TestEnv.h"

namespace tervax::test {

// A fresh temporary folder, or null (said on stderr) when none can be made.
std::unique_ptr<TempDir> FuzzScratch(const std::string& prefix);
// Says on stderr that an input was skipped because the environment failed.
void FuzzSkipped(const std::string& why);

}  // namespace tervax::test
