// Shared main of every test binary: isolates the process before any test
// (or any static object of the code under test) looks at the environment.
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    tervax::test::IsolatedHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
