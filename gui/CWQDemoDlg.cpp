#include "gui/CWQDemoDlg.h"

#include "core/ItemPaths.h"
#include "engine/CFileTools.h"
#include "engine/IJobHost.h"
#include "engine/SpecificWorkItem.h"
#include "gui/controls/CResources.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CKCSideBannerWnd.h"
#include "gui/controls/CSystemImageList.h"
#include "gui/controls/CXListCtrl.h"
#include "gui/controls/CrossThreadCall.h"
#include "core/ProductName.h"

#include <QEventLoop>
#include <QPainter>
#include <thread>

// A job that counts itself out of the window's unfinished jobs when it has
// run or been aborted, and then lets the window hide if nothing is left.
// The window outlives it: the queue is stopped before the window goes.
class CWQDemoDlg::CountedJob : public engine::WorkItemBase {
public:
    CountedJob(CWQDemoDlg& window, std::unique_ptr<engine::WorkItemBase> job)
        : m_window(window), m_job(std::move(job))
    {
        ++m_window.m_unfinished;
    }
    // Counted out however the job ended: run, aborted or failed.
    ~CountedJob() override
    {
        if (--m_window.m_unfinished == 0)
            crossthread::Queue(&m_window, [window = &m_window] { window->HideIfIdle(); });
    }
    void DoWork(int threadValue) override { m_job->DoWork(threadValue); }
    void Abort() override { m_job->Abort(); }
    void Failed(const std::string& what) noexcept override { m_job->Failed(what); }

private:
    CWQDemoDlg& m_window;
    std::unique_ptr<engine::WorkItemBase> m_job;
};

CWQDemoDlg::CWQDemoDlg(engine::IJobHost& host, std::function<void()> showMainWindow)
    : CBannerDialog(404, 273, nullptr), m_host(host), m_showMainWindow(std::move(showMainWindow))
{
    setWindowTitle(QString::fromUtf8(tervax::kProductName));
    setWindowIcon(CResources::Icon(Res::IDR_MAINFRAME));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);

    m_list = new CXListCtrl(this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAccessibleName(QStringLiteral("Jobs"));
    Place(m_list, 3, 9, 398, 225);

    m_close = AddControl<CHButton>(IDC_CLOSE, QStringLiteral("Fermer"));
    m_close->SetIcon(Res::IDI_QUIT);
    Place(m_close, 180, 243, 50, 20);
    // "Fermer" and Escape only hide the window; the jobs go on.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    AttachBanner(QString::fromUtf8(tervax::kProductName), CResources::String(Res::IDS_BANNER_TEXT));

    m_list->SetImageList(&CSystemImageList::Instance());
    // The viewport has no size before the window is shown: the client width
    // is the control's width less its frame.
    const int quarter = (m_list->width() - 2 * m_list->frameWidth()) / 4;
    m_list->InsertColumn(CJobListAdapter::kFilenameColumn, "Filename", quarter);
    m_list->InsertColumn(CJobListAdapter::kTypeColumn, "Type", quarter);
    m_list->InsertColumn(CJobListAdapter::kProgressColumn, "Progress", quarter);
    m_list->InsertColumn(CJobListAdapter::kPathColumn, "Path", quarter);

    m_jobList = std::make_unique<CJobListAdapter>(*m_list);
}

CWQDemoDlg::~CWQDemoDlg()
{
    Shutdown();
}

void CWQDemoDlg::StartQueue()
{
    if (m_started) return;
    m_started = m_queue.Create(engine::kWorkerCount);
}

void CWQDemoDlg::AddJob(const std::optional<engine::JobRequest>& request)
{
    if (!request) {
        if (m_showMainWindow) m_showMainWindow();
        return;
    }
    const std::string& path = request->path;
    auto kind = CSystemImageList::Instance().Describe(path);
    if (kind.typeName.empty()) kind.typeName = engine::CFileTools::GetExtension(path) + " File";

    const int row = m_list->InsertItem(m_list->GetItemCount(), app::ItemNameOf(path), kind.icon);
    m_list->SetItemText(row, CJobListAdapter::kTypeColumn, kind.typeName);
    m_list->SetItemText(row, CJobListAdapter::kPathColumn, path);

    auto item = std::make_unique<engine::SpecificWorkItem>(*m_jobList, row, *request, m_host);
    if (m_stopped) {
        item->Abort();
        return;
    }
    m_queue.InsertWorkItem(std::make_unique<CountedJob>(*this, std::move(item)));
}

void CWQDemoDlg::HandOver(const std::optional<engine::JobRequest>& request)
{
    if (!isVisible()) show();
    AddJob(request);
    if (m_raisePending) return;
    m_raisePending = true;
    // After the batch that is being handed over: the window paints when
    // the event loop runs again.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_raisePending = false;
            if (!isVisible()) return;
            raise();
            activateWindow();
        },
        Qt::QueuedConnection);
}

void CWQDemoDlg::HideIfIdle()
{
    // A job that has ended may have been the last running one while others
    // still wait for a worker: the window stays while there is work.
    if (m_unfinished.load() == 0) hide();
}

void CWQDemoDlg::Shutdown()
{
    if (m_stopped) return;
    m_stopped = true;
    if (!m_started) return;

    // The workers never wait on this thread, but the running jobs' rows, the
    // main window's list and the message boxes they queued stay live until
    // the last job has ended: the queue is stopped on another thread while
    // this one keeps serving events. The loop quits after every call the
    // jobs queued, as the stopper's quit is queued behind them.
    QEventLoop loop;
    std::thread stopper([this, &loop] {
        m_queue.Destroy();
        crossthread::Queue(&loop, [&loop] { loop.quit(); });
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    stopper.join();
}

void CWQDemoDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
