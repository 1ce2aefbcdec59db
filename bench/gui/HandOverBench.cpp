// How long the user-interface thread is held when jobs are handed to the
// job window: a batch of a few thousand requests (Lock on as many selected
// rows) and the same requests arriving one by one from later copies. Prints
// the worst stall and the cost per request, beside the cost of adding the
// same rows to a bare list widget (the floor) and of the same hand-over
// with a repaint and a raise of the window per row, in the same run.
// usage: tervax_bench_handover [requests]
#include "engine/IJobHost.h"
#include "gui/CWQDemoDlg.h"
#include "gui/controls/CXListCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Jobs are never started (no queue): only the hand-over is measured, and no
// file is touched.
class BenchHost : public engine::IJobHost {
public:
    void ShowMessage(const std::string&, const std::string&, engine::MessageIcon) override {}
    void AddItem(const std::string&) override {}
    void JobsIdle() override {}
    std::atomic<int>& BusyCounter() override { return m_busy; }
    std::string ArchivePassword() override { return {}; }

private:
    std::atomic<int> m_busy{0};
};

engine::JobRequest Command(const std::string& path)
{
    return engine::JobRequest::For(path, engine::Direction::Lock, engine::JobOrigin::MainWindow);
}

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    QApplication app(argc, argv);

    // Items of a dozen kinds, as a real selection has.
    const fs::path root = fs::temp_directory_path() / ("tervax-bench-handover-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const char* kinds[] = {".txt", ".pdf", ".jpg", ".png", ".docx", ".odt", ".zip", ".mp3", ".c", ".html", ".xyz", ""};
    std::vector<std::string> paths;
    for (int i = 0; i < requests; ++i) {
        const fs::path p = root / ("item" + std::to_string(i) + kinds[i % 12]);
        if (i % 13 == 0)
            fs::create_directory(p);
        else
            std::ofstream(p) << "contents " << i;
        paths.push_back(p.string());
    }

    BenchHost host;
    QElapsedTimer timer;

    // A batch in one go, like Lock on every selected row.
    CWQDemoDlg batchWindow(host, {});
    qint64 worstOne = 0;
    timer.start();
    for (const auto& p : paths) {
        QElapsedTimer one;
        one.start();
        batchWindow.HandOver(Command(p));
        worstOne = std::max(worstOne, one.nsecsElapsed());
    }
    const qint64 batch = timer.nsecsElapsed();
    QApplication::processEvents();

    // The floor: the same rows in a bare list, no look-ups, no jobs.
    QTreeWidget bare;
    bare.setColumnCount(4);
    timer.restart();
    for (const auto& p : paths) {
        auto* item = new QTreeWidgetItem(&bare);  // the tree owns its items
        item->setText(0, QString::fromStdString(fs::path(p).filename().string()));
        item->setText(1, QStringLiteral("Plain Text Document"));
        item->setText(3, QString::fromStdString(p));
    }
    const qint64 floor = timer.nsecsElapsed();

    // The same with the window painted and raised for every row.
    CWQDemoDlg paintedWindow(host, {});
    timer.restart();
    for (const auto& p : paths) {
        paintedWindow.show();
        paintedWindow.AddJob(Command(p));
        paintedWindow.repaint();
        paintedWindow.raise();
        paintedWindow.activateWindow();
    }
    const qint64 painted = timer.nsecsElapsed();
    QApplication::processEvents();

    // One request per event, as lines forwarded by later copies arrive: the
    // longest time between two turns of the event loop.
    CWQDemoDlg forwardWindow(host, {});
    for (const auto& p : paths)
        QMetaObject::invokeMethod(&forwardWindow, [&forwardWindow, c = Command(p)] { forwardWindow.HandOver(c); },
                                  Qt::QueuedConnection);
    qint64 worstGap = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, gap.nsecsElapsed());
        gap.restart();
        if (forwardWindow.List().GetItemCount() == requests) QApplication::quit();
    });
    timer.restart();
    ticker.start();
    QApplication::exec();
    const qint64 forwarded = timer.nsecsElapsed();

    std::printf("requests handed over:           %d\n", requests);
    std::printf("batch hand-over:                %.1f ms (%.1f us per request, worst one %.2f ms)\n", Ms(batch),
                Ms(batch) * 1000.0 / requests, Ms(worstOne));
    std::printf("bare list, same rows:           %.1f ms (%.1f us per row)\n", Ms(floor), Ms(floor) * 1000.0 / requests);
    std::printf("hand-over / bare list:          %.2f\n", floor > 0 ? static_cast<double>(batch) / floor : 0.0);
    std::printf("painted and raised per row:     %.1f ms (%.2f x the batch hand-over)\n", Ms(painted),
                batch > 0 ? static_cast<double>(painted) / batch : 0.0);
    std::printf("forwarded one by one:           %.1f ms, worst stall of the event loop %.1f ms\n", Ms(forwarded),
                Ms(worstGap));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
