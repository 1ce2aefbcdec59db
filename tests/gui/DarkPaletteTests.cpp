// Under a dark desktop palette, the program's white windows must still show
// their texts: every label, button, check box, list row and header is drawn
// once with its text and once without, and the text's pixels must stand out
// from what is behind them.
#include "gui/FakeHosts.h"
#include "gui/CPassword.h"
#include "gui/CPreferences.h"
#include "gui/CTervaxDlg.h"
#include "core/CTervaxSettings.h"
#include "support/TestEnv.h"
#include "gui/controls/CGridCtrl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tervax::test::FakeMainHost;
using tervax::test::TempDir;
using tervax::test::writeFile;

namespace {

// What qt6ct's "darker" and Breeze Dark look like to a program.
QPalette DesktopDarkPalette()
{
    QPalette p(QColor(53, 53, 53));
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}

class DarkPalette : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_style = QApplication::style()->name();
        m_palette = QApplication::palette();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DesktopDarkPalette());
    }
    void TearDown() override
    {
        QApplication::setPalette(m_palette);
        QApplication::setStyle(QStyleFactory::create(m_style));
    }

    // The largest brightness step between `control` drawn inside `window`
    // with its text and without it.
    static int TextContrast(QWidget& window, QWidget& control, const std::function<void()>& clearText)
    {
        const QRect area(control.mapTo(&window, QPoint(0, 0)), control.size());
        const QImage with = window.grab(area).toImage();
        clearText();
        QApplication::processEvents();
        const QImage without = window.grab(area).toImage();
        int best = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                best = std::max(best, std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y))));
        return best;
    }

    // Every visible label and button of the window that shows a text.
    static void ExpectReadableTexts(QWidget& window)
    {
        window.show();
        QApplication::processEvents();
        int checked = 0;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&window) || label->text().trimmed().isEmpty()) continue;
            EXPECT_GE(TextContrast(window, *label, [label] { label->setText(QString()); }), kReadable)
                << label->objectName().toStdString();
            ++checked;
        }
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(&window) || button->text().trimmed().isEmpty()) continue;
            EXPECT_GE(TextContrast(window, *button, [button] { button->setText(QString()); }), kReadable)
                << button->text().toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 2);
    }

    static constexpr int kReadable = 96;
    QString m_style;
    QPalette m_palette;
};

TEST_F(DarkPalette, MainWindowTextsRowsAndHeaderStandOut)
{
    TempDir dir;
    FakeMainHost host;
    host.storePath = (dir / "dataTVS.dat").string();
    CTervaxDlg main(host);
    main.SetDesktop(tervax::test::QuietDesktop(false));
    main.Initialize();
    writeFile(dir / "Report.txt", "x");
    writeFile(dir / "Other.txt", "x");
    main.AddItem((dir / "Report.txt").string());
    main.AddItem((dir / "Other.txt").string());
    main.show();
    QApplication::processEvents();

    CGridCtrl& grid = main.Grid();
    grid.SelectRows(2, 2);  // a selected row must be readable too
    for (const int row : {1, 2}) {
        QApplication::processEvents();
        const QRect cell = grid.visualRect(grid.model()->index(row, 2));
        ASSERT_TRUE(cell.isValid());
        // The cell alone: its path text against the row's background.
        QWidget* viewport = grid.viewport();
        const QImage with = viewport->grab(cell).toImage();
        grid.SetItemText(row, 2, "");
        QApplication::processEvents();
        const QImage without = viewport->grab(cell).toImage();
        int best = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                best = std::max(best, std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y))));
        EXPECT_GE(best, kReadable) << "row " << row;
    }
    QHeaderView* header = grid.horizontalHeader();
    EXPECT_GE(TextContrast(main, *header, [&] { grid.SetItemText(0, 0, ""); }), kReadable);

    ExpectReadableTexts(main);
}

TEST_F(DarkPalette, PasswordDialogAndPreferencesTextsStandOut)
{
    tervax::test::IsolatedHome home;
    std::string digest = "x";
    CPassword ask(nullptr, digest);
    ExpectReadableTexts(ask);

    CTervaxSettings settings{"tervax"};
    CPreferences preferences(nullptr, settings);
    ExpectReadableTexts(preferences);
}

}  // namespace
