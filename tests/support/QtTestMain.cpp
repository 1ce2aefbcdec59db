// Main of the widget test binaries: the isolation of TestMain, offscreen
// rendering, and one QApplication for the whole process.
#include "support/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    tervax::test::IsolatedHome home;
    // A desktop's activation token of the run that started the tests is no
    // token of theirs.
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
