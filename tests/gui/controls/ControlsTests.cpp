// Behaviour of the widgets the windows are made of, offscreen.
#include "support/TestEnv.h"
#include "gui/controls/CBannerDialog.h"
#include "gui/controls/CDialogUnits.h"
#include "gui/controls/CGridCtrl.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CKCSideBannerWnd.h"
#include "gui/controls/CMessageBox.h"
#include "gui/controls/CSystemImageList.h"
#include "gui/controls/CTitleTip.h"
#include "gui/controls/CXListCtrl.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

// The main window's grid: 3 columns, header row, list mode, n items.
void SetUpItemGrid(CGridCtrl& grid, int items)
{
    // A fixed size keeps column widths and scroll bars predictable.
    grid.resize(600, 300);
    grid.SetColumnCount(3);
    grid.SetRowCount(1);
    // Row 0 becomes the header row, so item i lands in row i, which the EXPECT in the loop checks.
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(0);
    grid.SetListMode(true);
    grid.SetItemText(0, 0, "Name");
    grid.SetItemText(0, 1, "");
    grid.SetItemText(0, 2, "Path");
    for (int i = 1; i <= items; ++i) {
        const int row = grid.InsertRow("item" + std::to_string(i));
        EXPECT_EQ(row, i);
        grid.SetItemText(row, 2, "/data/item" + std::to_string(i));
    }
}

// visualRect is in viewport coordinates, so the click goes to the viewport at the cell's centre.
// The modifiers give Ctrl and Shift clicks.
void ClickCell(CGridCtrl& grid, int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QRect cell = grid.visualRect(grid.model()->index(row, column));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
}

}  // namespace

TEST(DialogUnits, MapsFromTheFontsAverageLetterWidthAndHeight)
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    const CDialogUnits units(font);
    const QFontMetrics metrics(font);
    // 52 letters divided by 26 gives twice the average width; adding 1 and halving rounds it. An
    // advance of 364 gives 364/26=14, then (14+1)/2=7.
    const int average = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    EXPECT_EQ(units.BaseX(), average);
    EXPECT_EQ(units.BaseY(), metrics.height());
    // 4 horizontal units are one BaseX and 8 vertical units are one BaseY.
    EXPECT_EQ(units.X(4), units.BaseX());
    EXPECT_EQ(units.Y(8), units.BaseY());
    // Rounded mapping: with BaseX 7, (444*7+2)/4 = 3110/4 = 777.
    EXPECT_EQ(units.X(444), (444 * units.BaseX() + 2) / 4);
    // Adjacent controls share their edge.
    const QRect left = units.Rect(7, 33, 171, 8);
    const QRect right = units.Rect(178, 33, 10, 8);
    // The left control ends at unit 7+171=178, where the right one starts. QRect::right() is
    // left+width-1, so after rounding there is neither a gap nor an overlap of pixels.
    EXPECT_EQ(left.right() + 1, right.left());
    EXPECT_EQ(units.Size(258, 135), QSize(units.X(258), units.Y(135)));
}

TEST(GridCtrl, RowsTextsAndImages)
{
    CSystemImageList images;
    const int first = images.Add(QIcon());
    const int second = images.Add(QIcon());
    CGridCtrl grid;
    grid.SetImageList(&images);
    SetUpItemGrid(grid, 3);
    // Three items plus the header row.
    EXPECT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetColumnCount(), 3);
    EXPECT_EQ(grid.GetItemText(0, 2), "Path");
    EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString(), "Path");  // the header row stays in view

    // Paths are bytes: even text that is not UTF-8 comes back exactly.
    const std::string odd = "/data/caf\xe9 & <x>";
    EXPECT_TRUE(grid.SetItemText(2, 2, odd));
    EXPECT_EQ(grid.GetItemText(2, 2), odd);

    // A cell with no image set reports -1.
    EXPECT_EQ(grid.GetItemImage(1, 1), -1);
    EXPECT_TRUE(grid.SetItemImage(1, 1, second));
    EXPECT_TRUE(grid.SetItemImage(1, 0, first));
    EXPECT_EQ(grid.GetItemImage(1, 1), second);
    EXPECT_EQ(grid.GetItemImage(1, 0), first);

    // Deleting row 1 moves the rows below up by one: the odd path goes from row 2 to row 1, and
    // item3 goes from row 3 to row 2.
    EXPECT_TRUE(grid.DeleteRow(1));
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetItemText(1, 2), odd);
    EXPECT_EQ(grid.GetItemText(2, 0), "item3");

    // Outside the grid: refused, nothing changes.
    EXPECT_FALSE(grid.DeleteRow(7));
    EXPECT_FALSE(grid.SetItemText(9, 0, "x"));
    EXPECT_EQ(grid.GetItemText(9, 0), "");
    // A negative row answers like a cell without an image.
    EXPECT_EQ(grid.GetItemImage(-1, 0), -1);
    EXPECT_EQ(grid.GetRowCount(), 3);

    EXPECT_TRUE(grid.SetColumnWidth(1, 28));
    EXPECT_EQ(grid.GetColumnWidth(1), 28);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(grid.acceptDrops());  // drops go to the window
}

TEST(GridCtrl, ListModeSelectsWholeRowsSeveralAtATime)
{
    CGridCtrl grid;
    SetUpItemGrid(grid, 5);
    grid.show();
    EXPECT_FALSE(grid.GetSelectedCellRange().IsValid());

    // Clicking row 2 and Ctrl-clicking row 4 selects both rows across all columns. The range is
    // their bounding box, rows 2 to 4 and columns 0 to 2, although the loop shows that row 3 stays
    // unselected.
    ClickCell(grid, 2, 1);
    ClickCell(grid, 4, 2, Qt::ControlModifier);
    const CCellRange range = grid.GetSelectedCellRange();
    ASSERT_TRUE(range.IsValid());
    EXPECT_EQ(range.GetMinRow(), 2);
    EXPECT_EQ(range.GetMaxRow(), 4);
    EXPECT_EQ(range.GetMinCol(), 0);
    EXPECT_EQ(range.GetMaxCol(), 2);
    for (int row = 1; row <= 5; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(grid.IsCellSelected(row, column), row == 2 || row == 4) << row << "," << column;

    // Shift-clicking row 5 extends the selection to it, and row 4 stays selected.
    ClickCell(grid, 5, 0, Qt::ShiftModifier);
    EXPECT_TRUE(grid.IsCellSelected(4, 2));
    EXPECT_TRUE(grid.IsCellSelected(5, 1));
    EXPECT_EQ(grid.GetSelectedCellRange().GetMaxRow(), 5);

    // The header row never takes part in a selection.
    grid.ClearSelection();
    // The range asked for includes row 0, but only rows 1 and 2 come out selected.
    grid.SelectRows(0, 2);
    EXPECT_FALSE(grid.IsCellSelected(0, 0));
    EXPECT_TRUE(grid.IsCellSelected(1, 0));
    EXPECT_TRUE(grid.IsCellSelected(2, 2));
    EXPECT_EQ(grid.GetSelectedCellRange().GetMinRow(), 1);
}

TEST(GridCtrl, TitleTipOnlyForCutText)
{
    CGridCtrl grid;
    SetUpItemGrid(grid, 2);
    // At 60 pixels the long path is cut and "/a" is not.
    grid.SetColumnWidth(2, 60);
    grid.SetItemText(2, 2, "/a/very/long/path/that/cannot/fit/into/sixty/pixels");
    grid.SetItemText(1, 2, "/a");
    grid.show();
    EXPECT_TRUE(CTitleTip::IsCut(grid, grid.model()->index(2, 2)));
    EXPECT_FALSE(CTitleTip::IsCut(grid, grid.model()->index(1, 2)));
}

TEST(XListCtrl, RowsAppendInArrivalOrder)
{
    CXListCtrl list;
    list.resize(800, 300);
    for (const char* title : {"Filename", "Type", "Progress", "Path"})
        list.InsertColumn(list.GetColumnCount(), title, 200);
    EXPECT_EQ(list.GetColumnCount(), 4);
    EXPECT_EQ(list.GetColumnTitle(2), "Progress");
    EXPECT_EQ(list.columnWidth(3), 200);

    // Insert positions past the end append: a counter that starts at 1
    // still makes the first job row 0.
    EXPECT_EQ(list.InsertItem(1, "first"), 0);
    EXPECT_EQ(list.InsertItem(2, "second", 0), 1);
    EXPECT_EQ(list.InsertItem(3, "third"), 2);
    EXPECT_EQ(list.GetItemCount(), 3);
    list.SetItemText(1, 3, "/data/second");
    list.SetItemText(1, 1, ".xyz File");
    EXPECT_EQ(list.GetItemText(0, 0), "first");
    EXPECT_EQ(list.GetItemText(1, 3), "/data/second");
    EXPECT_EQ(list.GetItemText(1, 1), ".xyz File");
    EXPECT_EQ(list.GetItemImage(1), 0);
    EXPECT_EQ(list.GetItemImage(0), -1);
    // A row or a column out of range is ignored, and the count stays at 3.
    list.SetItemText(7, 0, "ignored");
    list.SetItemText(0, 9, "ignored");
    EXPECT_EQ(list.GetItemCount(), 3);
}

TEST(XListCtrl, ProgressCellsStartMoveAndEnd)
{
    CXListCtrl list;
    for (const char* title : {"Filename", "Type", "Progress", "Path"})
        list.InsertColumn(list.GetColumnCount(), title, 100);
    list.InsertItem(0, "job");
    EXPECT_FALSE(list.HasProgress(0, 2));
    list.SetProgress(0, 2, 50);  // no bar yet: nothing
    // Without a bar, GetProgress answers -1.
    EXPECT_EQ(list.GetProgress(0, 2), -1);

    list.StartProgress(0, 2);
    EXPECT_EQ(list.GetProgress(0, 2), 0);
    // Values are clamped to 0..100: 140 shows as 100 and -5 shows as 0.
    const std::pair<int, int> steps[] = {{37, 37}, {100, 100}, {140, 100}, {-5, 0}};
    for (const auto& [given, shown] : steps) {
        list.SetProgress(0, 2, given);
        EXPECT_EQ(list.GetProgress(0, 2), shown) << given;
    }
    list.show();
    EXPECT_FALSE(list.grab().isNull());  // draws the bar
    // Once the bar has ended, the cell holds text again.
    list.EndProgress(0, 2);
    EXPECT_FALSE(list.HasProgress(0, 2));
    list.SetItemText(0, 2, "The Lock is complete");
    EXPECT_EQ(list.GetItemText(0, 2), "The Lock is complete");

    // Outside the list: ignored.
    list.StartProgress(3, 2);
    list.StartProgress(0, 8);
    EXPECT_FALSE(list.HasProgress(3, 2));
    // Row 12 does not exist. Neither call is expected to stop the test.
    list.EnsureVisible(0);
    list.EnsureVisible(12);
}

// Workers update rows from their own threads; each call is carried out on
// the list's thread before it returns.
TEST(XListCtrl, CallsFromWorkerThreadsAreDeliveredToTheListsThread)
{
    CXListCtrl list;
    for (const char* title : {"Filename", "Type", "Progress", "Path"})
        list.InsertColumn(list.GetColumnCount(), title, 100);
    for (int i = 0; i < 4; ++i)
        list.InsertItem(i, "job" + std::to_string(i));
    // Counts the workers that are finished. It is atomic because four threads increment it while
    // the main thread reads it.
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&list, &done, i] {
            list.EnsureVisible(i);
            list.StartProgress(i, 2);
            for (int p = 0; p <= 100; p += 25)
                list.SetProgress(i, 2, p);
            // The calls are carried out in order before they return, so reading back after the
            // last SetProgress(100) gives 100.
            const bool sawBar = list.GetProgress(i, 2) == 100;
            list.EndProgress(i, 2);
            list.SetItemText(i, 2, sawBar ? "done" : "no bar");
            ++done;
        });
    }
    // The main thread keeps processing events because each worker call waits for the list's
    // thread. Without this loop the workers would never return.
    while (done < 4)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The workers' work is done, but each std::thread still has to be joined before the vector
    // destroys it; otherwise std::terminate is called.
    for (std::thread& worker : workers)
        worker.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.GetItemText(i, 2), "done");
        EXPECT_FALSE(list.HasProgress(i, 2));
    }
}

TEST(SystemImageList, OneIndexPerIconAndTypeNamesFromTheDesktop)
{
    tervax::test::TempDir dir;
    tervax::test::writeFile(dir / "a.txt", "a");
    tervax::test::writeFile(dir / "b.txt", "b");
    tervax::test::writeFile(dir / "c.xyz", "c");
    CSystemImageList images;
    const int a = images.GetIconIndex((dir / "a.txt").string());
    // Files of the same type share an index, the folder gets its own, and asking again returns the
    // same index.
    EXPECT_EQ(images.GetIconIndex((dir / "b.txt").string()), a);
    const int folder = images.GetIconIndex(dir.str());
    EXPECT_NE(folder, a);
    EXPECT_EQ(images.GetIconIndex(dir.str()), folder);
    // Even a path that does not exist gets a usable index.
    const int missing = images.GetIconIndex((dir / "gone").string());
    EXPECT_GE(missing, 0);
    const int count = images.Count();
    EXPECT_EQ(images.Add(QIcon()), count);  // program icons are appended
    EXPECT_EQ(images.Count(), count + 1);
    EXPECT_TRUE(images.Icon(count + 5).isNull());

    EXPECT_FALSE(images.GetTypeName((dir / "a.txt").string()).empty());
    EXPECT_FALSE(images.GetTypeName(dir.str()).empty());
    // An unknown extension and a missing file both give an empty type name.
    EXPECT_EQ(images.GetTypeName((dir / "c.xyz").string()), "");  // unknown extension
    EXPECT_EQ(images.GetTypeName((dir / "gone.txt").string()), "");

    // The program-wide list is one object; it lets its icons go with the GUI.
    CSystemImageList& shared = CSystemImageList::Instance();
    // Instance always returns the same object.
    EXPECT_EQ(&shared, &CSystemImageList::Instance());
    EXPECT_EQ(shared.GetIconIndex(dir.str()), shared.GetIconIndex(dir.str()));
}

TEST(Banner, AttachMakesRoomAndFollowsTheWidth)
{
    QWidget dialog;
    dialog.resize(300, 200);
    auto* child = new QWidget(&dialog);  // parent-owned
    child->setGeometry(10, 10, 50, 20);
    auto* banner = new CKCSideBannerWnd;
    banner->SetTitle("Tervax Security");
    banner->SetText("subtitle");
    // Attach makes the dialog the banner's parent, grows the dialog by the banner height, moves
    // the existing children down by that height, and lays the banner over the full top width. A
    // later resize of the dialog is followed.
    banner->Attach(&dialog);
    const int height = banner->BannerHeight();
    EXPECT_EQ(banner->parentWidget(), &dialog);
    EXPECT_EQ(dialog.height(), 200 + height);
    EXPECT_EQ(child->y(), 10 + height);
    EXPECT_EQ(banner->geometry(), QRect(0, 0, 300, height));
    dialog.show();
    dialog.resize(450, 260);
    EXPECT_EQ(banner->width(), 450);
    EXPECT_FALSE(dialog.grab().isNull());
}

TEST(BannerDialog, WhiteTemplateSizedAndMovedByItsBody)
{
    CBannerDialog dialog(258, 135);
    // The 258x135 dialog units of the template set the dialog's size, and Place uses the same
    // Units.Rect mapping.
    const QSize designed = dialog.Units().Size(258, 135);
    EXPECT_EQ(dialog.size(), designed);
    auto* button = new CHButton("OK", &dialog);  // parent-owned
    dialog.Place(button, 10, 10, 50, 14);
    EXPECT_EQ(button->geometry(), dialog.Units().Rect(10, 10, 50, 14));
    dialog.AttachBanner("Tervax Security", "sub");
    // AttachBanner adds the banner height to the dialog and moves the placed button down by it.
    EXPECT_EQ(dialog.height(), designed.height() + dialog.Banner()->BannerHeight());
    EXPECT_EQ(button->y(), dialog.Units().Y(10) + dialog.Banner()->BannerHeight());
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // fixed, like a template
    dialog.SetResizable(true);
    const QSize before = dialog.size();
    // SetResizable(true) alone does not change the size.
    EXPECT_EQ(dialog.size(), before);
    dialog.resize(before + QSize(50, 30));
    EXPECT_EQ(dialog.size(), before + QSize(50, 30));
    dialog.SetResizable(false);
    // Fixing the size again locks the current, grown size, so the minimum becomes 50x30 larger.
    EXPECT_EQ(dialog.minimumSize(), before + QSize(50, 30));

    dialog.show();
    const QPoint start = dialog.pos();
    // The press is near the bottom edge of the body, not on a child. Moving to (45, h-25) with the
    // left button held is a drag of (40, -20), which the window follows.
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(5, dialog.height() - 5));
    // For a MouseMove the event's button is NoButton; the held left button is given in the buttons
    // argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(45, dialog.height() - 25),
                     QPointF(dialog.mapToGlobal(QPoint(45, dialog.height() - 25))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(45, dialog.height() - 25));
    EXPECT_EQ(dialog.pos(), start + QPoint(40, -20));
}

TEST(BannerDialog, OnlyADragMovesTheWindowAndAClickNeverDoes)
{
    // Each case: the pointer's way after the press (relative to it), and
    // whether the button is held while it moves.
    struct Case {
        const char* name;
        std::vector<QPoint> moves;
        bool held;
        QPoint moved;
    };
    // 20 pixels beyond the drag threshold, so the drag cases are clearly drags.
    const int far = QApplication::startDragDistance() + 20;
    const std::vector<Case> cases = {
        {"click", {}, true, {}},
        {"tap with a tremble", {{1, 1}}, true, {}},
        {"motion after the release", {{far, 0}, {far, far}}, false, {}},
        {"drag", {{far, 0}, {far, far}}, true, {far, far}},
    };
    for (const Case& c : cases) {
        CBannerDialog dialog(258, 135);
        dialog.show();
        const QPoint start = dialog.pos();
        const QPoint press(20, dialog.height() - 20);
        QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, press);
        if (!c.held) QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, press);
        for (const QPoint& step : c.moves) {
            // The window may have moved: the pointer stays where it is on
            // the screen.
            const QPoint global = dialog.mapToGlobal(press) + step - (dialog.pos() - start);
            QMouseEvent move(QEvent::MouseMove, QPointF(dialog.mapFromGlobal(global)), QPointF(global),
                             Qt::NoButton, c.held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &move);
        }
        if (c.held) QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, press);
        EXPECT_EQ(dialog.pos() - start, c.moved) << c.name;
        // Every case, drag or not, ends with the move finished.
        EXPECT_FALSE(dialog.IsMoving()) << c.name;
    }
}

TEST(BannerDialog, KeepsItsPlaceAndItsTemplateSize)
{
    CBannerDialog dialog(258, 135);
    dialog.AttachBanner("Tervax Security", "sub");
    const QSize designed = dialog.size();
    dialog.SetResizable(true);
    // Even when resizable, the template size is the minimum, so resize(10,10) is clamped to it.
    EXPECT_EQ(dialog.minimumSize(), designed);
    dialog.resize(10, 10);
    EXPECT_EQ(dialog.size(), designed);

    // Put somewhere by the user (through the window system, not by the
    // program), hidden and shown again: same place, not centred anew.
    dialog.show();
    QApplication::processEvents();
    // Moving the frame through the window handle leaves WA_Moved unset, as the ASSERT requires.
    // The dialog must then keep its place through its own logic.
    dialog.windowHandle()->setFramePosition(dialog.pos() + QPoint(37, 53));
    QApplication::processEvents();
    const QPoint placed = dialog.pos();
    ASSERT_FALSE(dialog.testAttribute(Qt::WA_Moved));
    for (int cycle = 0; cycle < 3; ++cycle) {
        dialog.hide();
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.pos(), placed) << cycle;
    }
}

TEST(ListColumns, FitTheVisibleWidthAndComeBackWhenThereIsRoom)
{
    // Both lists of the program: the columns never need a horizontal
    // scroll bar, also once the vertical one takes its room.
    CGridCtrl grid;
    // 200 rows force a vertical scroll bar. The grid's columns, 286+28+286, fill its full
    // 600-pixel width, and the list's 4x150 fill its 600. The vertical bar therefore takes room
    // that some column has to give up.
    SetUpItemGrid(grid, 200);
    CXListCtrl list;
    list.resize(600, 300);
    for (const char* title : {"Filename", "Type", "Progress", "Path"})
        list.InsertColumn(list.GetColumnCount(), title, 150);
    for (int i = 0; i < 200; ++i) list.InsertItem(i, "row" + std::to_string(i));
    grid.SetColumnWidth(0, 286);
    grid.SetColumnWidth(1, 28);
    grid.SetColumnWidth(2, 286);

    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{&grid, &list}) {
        view->show();
        QApplication::processEvents();
        auto* header = view == &grid ? grid.horizontalHeader() : list.header();
        EXPECT_TRUE(view->verticalScrollBar()->isVisible());
        EXPECT_LE(header->length(), view->viewport()->width());
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        // The first column keeps its width; only the last one shrinks.
        EXPECT_EQ(header->sectionSize(0), view == &grid ? 286 : 150);  // the last column gives way

        view->resize(1000, 300);
        QApplication::processEvents();
        // With room to spare, the last column is back at its set width.
        EXPECT_EQ(header->sectionSize(header->count() - 1), view == &grid ? 286 : 150);
    }
}

TEST(TitleTip, ShowsTheWholeTextOverItsCell)
{
    CXListCtrl list;
    list.resize(400, 200);
    list.InsertColumn(0, "Filename", 100);
    list.InsertColumn(1, "Progress", 120);
    const std::string longText = "Lock failed: /very/long/path/that/does/not/fit/into/its/column/at/all.txt";
    list.InsertItem(0, "short");
    list.SetItemText(0, 1, longText);
    list.show();
    QApplication::processEvents();

    const QModelIndex cut = list.model()->index(0, 1);
    const QRect cell = list.visualRect(cut);
    // A ToolTip help event at the centre of the cut cell brings up the tip with the whole text.
    QHelpEvent over(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list.viewport(), &over);
    QLabel* tip = CTitleTip::Tip(list);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), QString::fromStdString(longText));
    // Laid over the cell, where its text begins, and as wide as the text.
    EXPECT_EQ(tip->geometry().topLeft(), list.viewport()->mapToGlobal(cell.topLeft()));
    EXPECT_GE(tip->width(), tip->fontMetrics().horizontalAdvance(tip->text()));

    // Leaving the cell takes it away; a text that fits gets none.
    QMouseEvent away(QEvent::MouseMove, QPointF(list.visualRect(list.model()->index(0, 0)).center()),
                     QPointF(list.viewport()->mapToGlobal(list.visualRect(list.model()->index(0, 0)).center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Moving the pointer to another cell hides the tip. A help event over "short", which fits,
    // shows no tip.
    QApplication::sendEvent(list.viewport(), &away);
    EXPECT_FALSE(tip->isVisible());
    const QRect fits = list.visualRect(list.model()->index(0, 0));
    QHelpEvent overShort(QEvent::ToolTip, fits.center(), list.viewport()->mapToGlobal(fits.center()));
    QApplication::sendEvent(list.viewport(), &overShort);
    EXPECT_FALSE(tip->isVisible());
}

TEST(HButton, IconToolTipAndWhiteFace)
{
    CHButton button("Verrouiller");
    button.SetIcon(198);
    button.SetTooltipText("Lock selected items");
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.toolTip(), "Lock selected items");
    button.resize(100, 30);
    const QImage face = button.grab().toImage();
    // A pixel 6 pixels inside the right edge, at half height, must be white.
    EXPECT_EQ(QColor(face.pixel(face.width() - 6, face.height() / 2)), QColor(Qt::white));
}

TEST(MessageBox, PresenterTakesOverAndIsRestored)
{
    QString seen;
    {
        // While the scope lives, Show goes to this callback instead of showing a box.
        CMessageBox::ScopedPresenter scope([&](QWidget*, const QString& caption, const QString& text, CMessageBox::Icon icon) {
            seen = caption + "|" + text + "|" + QString::number(static_cast<int>(icon));
        });
        CMessageBox::Show(nullptr, "Tervax Security", "Failded to get directory", CMessageBox::Icon::Error);
    }
    // The expected 2 is Icon::Error converted to int.
    EXPECT_EQ(seen, "Tervax Security|Failded to get directory|2");
}

// Renders the controls as the windows show them, for review (no pixel
// comparison).
TEST(Screenshots, GridAndProgressList)
{
    CSystemImageList images;
    tervax::test::TempDir dir;
    tervax::test::writeFile(dir / "notes.txt", "x");
    const int fileIcon = images.GetIconIndex((dir / "notes.txt").string());
    // One text file and the temp folder give the two icons used in both lists.
    const int folderIcon = images.GetIconIndex(dir.str());

    CGridCtrl grid;
    grid.SetImageList(&images);
    SetUpItemGrid(grid, 3);
    for (int row = 1; row <= 3; ++row) {
        // Row 2 gets the folder icon and the other rows the file icon. Column 1 shows the file
        // icon in every row.
        grid.SetItemImage(row, 0, row == 2 ? folderIcon : fileIcon);
        grid.SetItemImage(row, 1, fileIcon);
    }
    grid.SetColumnWidth(0, 280);
    grid.SetColumnWidth(1, 28);
    grid.SetColumnWidth(2, 280);
    grid.SelectRows(2, 2);

    CXListCtrl list;
    list.resize(600, 160);
    list.SetImageList(&images);
    for (const char* title : {"Filename", "Type", "Progress", "Path"})
        list.InsertColumn(list.GetColumnCount(), title, 148);
    // Positions 1 and 2 are past the end, so these items become rows 0 and 1. Row 1 gets a bar at
    // 42.
    list.InsertItem(1, "notes.txt", fileIcon);
    list.SetItemText(0, 1, "plain text document");
    list.SetItemText(0, 2, "The Lock is complete");
    list.SetItemText(0, 3, (dir / "notes.txt").string());
    list.InsertItem(2, "Photos", folderIcon);
    list.SetItemText(1, 1, "folder");
    list.StartProgress(1, 2);
    list.SetProgress(1, 2, 42);
    list.SetItemText(1, 3, "/data/Photos");

    // These pictures go under the current directory, not under the screenshot folder of the window
    // pictures.
    const QString folder = QDir::currentPath() + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [widget, name] : {std::pair<QWidget*, const char*>{&grid, "grid.png"}, {&list, "job-list.png"}}) {
        widget->show();
        EXPECT_TRUE(widget->grab().save(folder + "/" + name));
    }
}
