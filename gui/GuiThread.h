#pragma once
// Runs a call on the thread that owns `context` and waits for it. Worker
// threads use it to reach windows; the GUI thread keeps dispatching events
// whenever it waits for workers, so the wait always ends.
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

namespace app {

template <typename F>
void RunOnGuiThread(QObject* context, F&& f)
{
    if (!context) return;
    if (QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

}  // namespace app
