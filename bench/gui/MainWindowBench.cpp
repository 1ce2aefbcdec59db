// The program itself, in this process and offscreen, on a long list: a
// store of N items (the second half locked: only its archive is on disk).
// Prints the time from the start to a shown window that turns its event
// loop, the memory then, and for Lock on the first K rows (plain items)
// chosen in the main window as one range and Unlock of the same K: the time until every job has ended and
// the longest pause of the window's event loop meanwhile (a timer that
// ticks every millisecond records the largest gap between two ticks).
// Everything runs in a temporary home of its own.
// usage: tervax_bench_mainwindow [items] [chosen]
#include "core/CMD5.h"
#include "core/CTervaxSettings.h"
#include "gui/CTervaxApp.h"
#include "gui/CTervaxDlg.h"
#include "gui/controls/CGridCtrl.h"
#include "platform/Registry.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kPassword = "bench pass";

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

// VmRSS and VmHWM of this process, in MiB.
std::pair<double, double> Memory()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024.0;
    }
    return {rss, peak};
}

// The event loop's longest gap between two ticks while a command's jobs run.
class StallMeter {
public:
    StallMeter()
    {
        m_ticker.setInterval(1);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_worst = std::max(m_worst, m_gap.nsecsElapsed());
            m_gap.restart();
        });
    }
    void Start()
    {
        m_worst = 0;
        m_gap.start();
        m_ticker.start();
    }
    qint64 Stop()
    {
        m_ticker.stop();
        return std::max(m_worst, m_gap.nsecsElapsed());
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_gap;
    qint64 m_worst = 0;
};

struct Phase {
    const char* name;
    int command;
    // Every path in the form this command leaves.
    std::function<bool(const std::string& plain)> done;
};

}  // namespace

int main(int argc, char** argv)
{
    const int items = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100000;
    const int chosen = std::min(items / 2, argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000);

    const fs::path top = fs::temp_directory_path() / ("tervax-bench-mainwindow-" + std::to_string(::getpid()));
    for (const char* dir : {"home", "config", "data/Kelmora", "runtime", "etc", "items"})
        fs::create_directories(top / dir);
    fs::permissions(top / "runtime", fs::perms::owner_all);
    ::setenv("HOME", (top / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (top / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (top / "runtime").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (top / "etc").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::ResetRegistryCache();

    // The store: plain files, then as many archives.
    const std::string storePath = (top / "data" / "Kelmora" / "dataTVS.dat").string();
    std::vector<std::string> plains;
    {
        std::ofstream store(storePath);
        store << "<FILES>\n";
        for (int i = 0; i < items; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "item%06d.txt", i);
            plains.push_back((top / "items" / name).string());
            const bool locked = i >= items / 2;
            std::ofstream(plains.back() + (locked ? ".____dwl" : ""), std::ios::binary) << "item " << i << "\n";
            store << "<FILE PATH=\"" << plains.back() << "\" LOCK=\"" << (locked ? 0 : 1) << "\"></FILE>\n";
        }
        store << "</FILES>\n";
    }
    {
        CTervaxSettings settings;
        CMD5 md5;
        md5.Compute(std::string(kPassword));
        settings.passwordDigest = md5.HexDigest();
        settings.storePath = storePath;
        settings.ExchangeSettings(false);
        platform::ResetRegistryCache();
    }
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const std::string line = std::string(kPassword) + "\n";
    if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    ::close(fds[1]);
    ::setenv("TERVAX_PASSWORD_FD", std::to_string(fds[0]).c_str(), 1);

    // The chosen items: rows 1 to K, plain ones.
    const std::vector<std::string> chosenPaths(plains.begin(), plains.begin() + chosen);

    QElapsedTimer clock;
    clock.start();
    std::string commandLine = "\"" + (top / "tervax").string() + "\"";
    CTervaxApp app(argc, argv, commandLine);
    if (!app.IsFirstInstance()) return 1;

    qint64 usable = 0;
    std::pair<double, double> memory;
    StallMeter meter;
    std::vector<std::pair<qint64, qint64>> results;  // time to done, worst stall
    std::vector<qint64> commandTimes;
    const Phase phases[] = {
        {"lock", CTervaxDlg::IDC_LOCK,
         [](const std::string& p) { return fs::exists(p + ".____dwl") && !fs::exists(p); }},
        {"unlock", CTervaxDlg::IDC_UNLOCK,
         [](const std::string& p) { return fs::exists(p) && !fs::exists(p + ".____dwl"); }},
    };
    std::size_t phase = 0;
    std::atomic<bool> onDisk{false};
    std::thread watcher;
    QElapsedTimer phaseClock;
    QTimer poll;
    poll.setInterval(50);

    std::function<void()> startPhase = [&] {
        CTervaxDlg* main = app.MainWindow();
        CGridCtrl& grid = main->Grid();
        grid.ClearSelection();
        grid.SelectRows(1, chosen);
        onDisk = false;
        watcher = std::thread([&, check = phases[phase].done] {
            for (const auto& p : chosenPaths)
                while (!check(p)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            onDisk = true;
        });
        meter.Start();
        phaseClock.start();
        QElapsedTimer command;
        command.start();
        main->OnCommand(phases[phase].command);
        commandTimes.push_back(command.nsecsElapsed());
        poll.start();
    };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!onDisk || app.BusyCount() != 0) return;
        poll.stop();
        results.emplace_back(phaseClock.nsecsElapsed(), meter.Stop());
        watcher.join();
        if (++phase < std::size(phases)) {
            startPhase();
            return;
        }
        app.MainWindow()->ExitFromMenu();
    });
    // Runs once the window is up and its event loop turns.
    std::function<void()> whenUp = [&] {
        if (!app.MainWindow() || !app.MainWindow()->isVisible()) {
            QTimer::singleShot(0, whenUp);
            return;
        }
        usable = clock.nsecsElapsed();
        memory = Memory();
        std::printf("store of %d items, half locked: %d rows listed\n", items,
                    app.MainWindow()->Grid().GetRowCount() - 1);
        startPhase();
    };
    QTimer::singleShot(0, whenUp);
    app.InitInstance();
    app.ExitInstance();
    if (watcher.joinable()) watcher.join();

    std::printf("  start to a usable window:   %.0f ms (target <= 2000 ms: %.2f of it)\n", Ms(usable),
                Ms(usable) / 2000.0);
    std::printf("  memory then:                %.0f MiB now, %.0f MiB peak (target <= 200 MiB: %.2f of it)\n",
                memory.first, memory.second, memory.second / 200.0);
    for (std::size_t i = 0; i < results.size(); ++i)
        std::printf("  %-6s %d items:           all done after %.1f s; the command itself %.0f ms; longest pause "
                    "of the window %.0f ms (target <= 100 ms: %.2f of it)\n",
                    phases[i].name, chosen, Ms(results[i].first) / 1000.0, Ms(commandTimes[i]),
                    Ms(results[i].second), Ms(results[i].second) / 100.0);
    const auto end = Memory();
    std::printf("  memory at the end:          %.0f MiB peak\n", end.second);
    std::fflush(stdout);  // before the long clean-up
    std::error_code ignored;
    fs::remove_all(top, ignored);
    return results.size() == std::size(phases) ? 0 : 1;
}
