// The program's own resources: every icon number loads and draws, the
// strings are exact, the help page covers its topics and can be opened.
#include "gui/controls/CResources.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>

namespace {

// True when the pixmap has at least one pixel that is not transparent.
bool HasInk(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

}  // namespace

TEST(Resources, EveryIconNumberDraws)
{
    const std::pair<int, const char*> icons[] = {
        {128, "program"}, {198, "locked"}, {199, "unlocked"}, {218, "addfile"}, {219, "addfolder"},
        {172, "remove"},  {183, "preferences"}, {189, "help"}, {153, "quit"},   {190, "ok"},
    };
    for (const auto& [id, name] : icons) {
        const QIcon byNumber = CResources::Icon(id);
        ASSERT_FALSE(byNumber.isNull()) << id;
        EXPECT_TRUE(HasInk(byNumber.pixmap(32, 32))) << id;
        EXPECT_EQ(CResources::Icon(QString::fromLatin1(name)).cacheKey() != 0, true);
        EXPECT_TRUE(HasInk(CResources::Icon(QString::fromLatin1(name)).pixmap(16, 16))) << name;
    }
    EXPECT_TRUE(CResources::Icon(4242).isNull());
    EXPECT_TRUE(CResources::Icon(QStringLiteral("nothing")).isNull());
}

TEST(Resources, StringTable)
{
    EXPECT_EQ(CResources::String(102), QString::fromUtf8("Verrouiller/Déverrouiller vos fichiers et dossiers facilement !"));
    EXPECT_EQ(CResources::String(103), QString::fromUtf8("Verrouiller/Déverrouiller avec Tervax Security"));
    EXPECT_TRUE(CResources::String(1).isEmpty());
}

TEST(Resources, HelpPageCoversItsTopicsAndIsWrittenForTheBrowser)
{
    const std::string page = CResources::HelpPage();
    for (const char* topic : {"id=\"lock\"", "id=\"unlock\"", "id=\"tray\"", "Ctrl</kbd>+<kbd>L", "id=\"filemanager\"",
                              "id=\"hold\"", "does <b>not</b> stop", "id=\"files\"", "dataTVS.dat", ".____dwl"})
        EXPECT_NE(page.find(topic), std::string::npos) << topic;

    // The test binary has no installed copy beside it: the page goes to the
    // user's data folder, and is rewritten there only when it differs.
    const std::string path = CResources::HelpFilePath();
    const std::filesystem::path expected = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Kelmora" / "tervax-help.html";
    ASSERT_EQ(path, expected.string());
    EXPECT_EQ(tervax::test::readFile(path), page);
    tervax::test::writeFile(path, "stale");
    EXPECT_EQ(CResources::HelpFilePath(), path);
    EXPECT_EQ(tervax::test::readFile(path), page);
}
