// Stands in for the program in the single-instance tests.
//
//   single_instance_copy <identifier> <out-file> <mode> [arguments...]
//
// The command line is rebuilt from the arguments as the program does. The
// first copy appends "self <its line>" and then each forwarded line to
// <out-file>, one per line, and creates <out-file>.ready once it listens.
// Modes: "serve:N" (the first copy ends after N forwarded lines) and
// "crash" (the first copy dies at once, leaving its socket behind). When
// TERVAX_TEST_GO names a file, the copy waits for it before it starts, so
// that many copies can start at the same moment.
#include "platform/SingleInstance.h"
#include "platform/XdgDirs.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s identifier out-file mode [arguments...]\n", argv[0]);
        return 64;
    }
    const std::string identifier = argv[1];
    const std::string outFile = argv[2];
    const std::string mode = argv[3];
    const std::vector<std::string> args(argv + 4, argv + argc);

    if (const char* go = std::getenv("TERVAX_TEST_GO")) {
        for (int i = 0; i < 30000 && access(go, F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::string commandLine, error;
    if (!platform::BuildCommandLine(platform::ProgramPath(), args, commandLine, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 65;
    }

    try {
        platform::SingleInstance instance;
        if (!instance.Create(identifier, commandLine)) {
            return instance.Forwarded() ? 0 : 1;
        }
        std::ofstream out(outFile, std::ios::app);
        out << "self " << commandLine << '\n' << std::flush;
        if (mode == "crash") {
            std::ofstream(outFile + ".ready").put('1');
            _exit(3);  // no clean-up: the socket file stays behind
        }
        const int wanted = mode.rfind("serve:", 0) == 0 ? std::atoi(mode.c_str() + 6) : 0;
        std::mutex mutex;
        std::condition_variable done;
        int received = 0;
        instance.SetReceiver([&](const std::string& line) {
            std::lock_guard guard(mutex);
            out << line << '\n' << std::flush;
            ++received;
            done.notify_all();
        });
        std::ofstream(outFile + ".ready").put('1');
        bool complete;
        {
            std::unique_lock lock(mutex);
            complete = done.wait_for(lock, std::chrono::seconds(60), [&] { return received >= wanted; });
        }
        // Nothing may reach the receiver once its state starts going away.
        instance.SetReceiver(nullptr);
        return complete ? 0 : 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "single_instance_copy: %s\n", e.what());
        return 70;
    }
}
