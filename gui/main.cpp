// Tervax Security: protects files and folders by packing them into
// encrypted archives. One running copy per user; later copies hand their
// command line to it.
#include "gui/CTervaxApp.h"
#include "gui/TerminalOptions.h"
#include "platform/ProcessSetup.h"
#include "platform/SingleInstance.h"
#include "platform/XdgDirs.h"
#include "gui/controls/CMessageBox.h"
#include "core/ProductName.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    platform::PrepareProcess();
    platform::KeepOutOfCoreDumps();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto answered = app::AnswerTerminalOptions(args))
        return *answered;
    std::string commandLine;
    std::string error;
    if (!platform::BuildCommandLine(platform::ProgramPath(), args, commandLine, error)) {
        // The command syntax cannot carry this argument; acting on a cut
        // version of it could touch another item, so nothing is done.
        std::fprintf(stderr, "tervax: %s\n", error.c_str());
        QApplication app(argc, argv);
        // Offscreen nobody could close the box: the error output must do.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            CMessageBox::Show(nullptr, QString::fromUtf8(tervax::kProductName), QString::fromStdString(error),
                          CMessageBox::Icon::Error);
        return 1;
    }

    CTervaxApp app(argc, argv, commandLine);
    if (!app.IsFirstInstance()) {
        if (app.Forwarded()) return 0;
        const std::string why = !app.InstanceError().empty() ? app.InstanceError()
                                                             : "the running copy did not take the command line";
        std::fprintf(stderr, "tervax: %s\n", why.c_str());
        // Started by a file manager, nobody reads the error output: the
        // user learns that the files were not handed over.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            CMessageBox::Show(nullptr, QString::fromUtf8(tervax::kProductName),
                              QString::fromStdString("Nothing was done: " + why + ". Please try again."),
                              CMessageBox::Icon::Error);
        return 1;
    }
    app.InitInstance();
    return app.ExitInstance();
}
