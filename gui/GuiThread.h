#pragma once
// Hands a call to the thread that owns `context` without waiting for it:
// on that thread it runs at once, from any other it is queued and runs when
// that thread's event loop next turns (never, once `context` is gone).
// Worker threads reach windows only this way, so no worker ever waits on
// the user-interface thread.
#include <QObject>
#include <QThread>
#include <utility>

#include "gui/controls/CrossThreadCall.h"

namespace app {

template <typename F>
void PostToGuiThread(QObject* context, F&& f)
{
    if (!context) return;
    if (QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    crossthread::Queue(context, std::forward<F>(f));
}

}  // namespace app
