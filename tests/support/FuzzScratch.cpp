#include "support/FuzzScratch.h"

#include <cstdio>
#include <exception>

namespace tervax::test {

std::unique_ptr<TempDir> FuzzScratch(const std::string& prefix)
{
    try {
        return std::make_unique<TempDir>(prefix);
    } catch (const std::exception& e) {
        FuzzSkipped(e.what());
        return nullptr;
    }
}

void FuzzSkipped(const std::string& why)
{
    // Every time: a run that skips everything must not look like a quiet pass.
    std::fprintf(stderr, "fuzz: input skipped, the environment failed: %s\n", why.c_str());
}

}  // namespace tervax::test
