#pragma once
// The message boxes of jobs. A job reports a failure from its worker
// thread, often while it holds its folder's job lock, which jobs of other
// processes wait for: it must never wait for a user's click. So messages
// are only collected there, and the user-interface thread shows one box
// per batch once no job runs: the job's own message when one job failed,
// else one box that sends the user to the job window's rows.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/IJobHost.h"

class CJobMessages {
public:
    struct Message {
        std::string text;
        std::string caption;
        engine::MessageIcon icon = engine::MessageIcon::Error;
    };

    // `context` lives on the user-interface thread; `idle` tells (there)
    // whether no job is queued or running.
    CJobMessages(QObject* context, std::function<bool()> idle);
    CJobMessages(const CJobMessages&) = delete;
    CJobMessages& operator=(const CJobMessages&) = delete;

    // Any thread; returns at once.
    void Add(Message message);
    // Any thread: the jobs went idle; the batch's box follows on the
    // user-interface thread, without waiting here.
    void BatchEnded();
    // The window the boxes belong to (none when it returns nullptr).
    void SetParent(std::function<QWidget*()> parent) { m_parent = std::move(parent); }

    // The one message that stands for a batch.
    static Message Summary(const std::vector<Message>& batch);

private:
    void ShowWhenIdle();

    QPointer<QObject> m_context;
    std::function<bool()> m_idle;
    std::function<QWidget*()> m_parent;
    std::mutex m_mutex;
    std::vector<Message> m_pending;
    bool m_showing = false;  // user-interface thread only
};
