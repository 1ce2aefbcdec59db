// Shared main of every test binary: isolates the process before any test
// (or any static object of the code under test) looks at the environment.
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    tervax::test::IsolatedHome home;
    // A desktop's activation token of the run that started the tests is no
    // token of theirs.
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
