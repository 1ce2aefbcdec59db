#include "gui/CJobMessages.h"

#include "core/ProductName.h"
#include "gui/controls/CMessageBox.h"
#include "gui/controls/CrossThreadCall.h"

namespace {

CMessageBox::Icon ToBoxIcon(engine::MessageIcon icon)
{
    switch (icon) {
    case engine::MessageIcon::Warning: return CMessageBox::Icon::Warning;
    case engine::MessageIcon::Error: return CMessageBox::Icon::Error;
    default: return CMessageBox::Icon::Information;
    }
}

}  // namespace

CJobMessages::CJobMessages(QObject* context, std::function<bool()> idle) : m_context(context), m_idle(std::move(idle)) {}

void CJobMessages::Add(Message message)
{
    {
        std::lock_guard guard(m_mutex);
        m_pending.push_back(std::move(message));
    }
    BatchEnded();  // shown at once when nothing else runs (a lone job)
}

void CJobMessages::BatchEnded()
{
    if (m_context)
        crossthread::Queue(m_context, [this] { ShowWhenIdle(); });
}

CJobMessages::Message CJobMessages::Summary(const std::vector<Message>& batch)
{
    if (batch.size() == 1)
        return batch.front();
    return {std::to_string(batch.size()) + " items could not be locked or unlocked; see the job window",
            tervax::kProductName, engine::MessageIcon::Error};
}

void CJobMessages::ShowWhenIdle()
{
    // A box already open runs its own event loop: the next batch waits for
    // it to close, then gets a box of its own.
    if (m_showing || (m_idle && !m_idle()))
        return;
    std::vector<Message> batch;
    {
        std::lock_guard guard(m_mutex);
        batch.swap(m_pending);
    }
    if (batch.empty())
        return;
    const Message box = Summary(batch);
    m_showing = true;
    CMessageBox::Show(m_parent ? m_parent() : nullptr, QString::fromStdString(box.caption),
                      QString::fromStdString(box.text), ToBoxIcon(box.icon));
    m_showing = false;
    ShowWhenIdle();
}
