#include "gui/CWQDemoDlg.h"

#include "core/ItemPaths.h"
#include "core/CCmdLineParser.h"
#include "engine/CFileTools.h"
#include "engine/IJobHost.h"
#include "engine/SpecificWorkItem.h"
#include "gui/controls/CResources.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CKCSideBannerWnd.h"
#include "gui/controls/CSystemImageList.h"
#include "gui/controls/CXListCtrl.h"
#include "core/ProductName.h"

#include <QEventLoop>
#include <QPainter>
#include <atomic>
#include <thread>

namespace {
std::atomic<int> g_rowCounter{0};
}

int CWQDemoDlg::RowCounter()
{
    return g_rowCounter.load();
}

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
    m_list->InsertColumn(engine::kFilenameColumn, "Filename", quarter);
    m_list->InsertColumn(engine::kTypeColumn, "Type", quarter);
    m_list->InsertColumn(engine::kProgressColumn, "Progress", quarter);
    m_list->InsertColumn(engine::kPathColumn, "Path", quarter);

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

void CWQDemoDlg::AddJob(const std::string& commandLine)
{
    const int position = ++g_rowCounter;
    CCmdLineParser parser(commandLine);
    if (!parser.HasKey("path")) {
        if (m_showMainWindow) m_showMainWindow();
        return;
    }
    const std::string path = parser.GetValue("path").value_or(std::string());

    auto& images = CSystemImageList::Instance();
    const int image = images.GetIconIndex(path);
    std::string type = images.GetTypeName(path);
    if (type.empty()) type = engine::CFileTools::GetExtension(path) + " File";

    const int row = m_list->InsertItem(position, app::ItemNameOf(path), image);
    m_list->SetItemText(row, engine::kTypeColumn, type);
    m_list->SetItemText(row, engine::kPathColumn, path);

    auto item = std::make_unique<engine::SpecificWorkItem>(*m_jobList, row, commandLine, m_host);
    if (m_stopped) {
        item->Abort();
        return;
    }
    m_queue.InsertWorkItem(std::move(item));
}

void CWQDemoDlg::Shutdown()
{
    if (m_stopped) return;
    m_stopped = true;
    if (!m_started) return;

    // The workers reach this thread's windows with blocking calls, so the
    // queue is stopped on another thread while this one keeps serving them.
    QEventLoop loop;
    std::thread stopper([this, &loop] {
        m_queue.Destroy();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    stopper.join();
}

void CWQDemoDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
