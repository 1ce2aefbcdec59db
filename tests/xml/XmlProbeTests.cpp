// The tervax-xml probe, checked against xmllint where a peer exists.
#include <gtest/gtest.h>

#include "xml/XmlTestSupport.h"
#include "support/TestEnv.h"

namespace {

using tervax::test::runCommand;
using tervax::test::TempDir;
using tervax::test::writeFile;

// Wraps text in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'. Several stored paths below contain quotes.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Appending 2>&1 makes error messages land in output alongside normal output. The return value is
// the command's exit status.
int Probe(const std::string& arguments, std::string& output) {
    const int status = runCommand(std::string(TERVAX_XML_PROBE) + " " + arguments + " 2>&1", &output);
    return status;
}

TEST(XmlProbe, ParseWritesDocumentOrError) {
    TempDir dir;
    const auto good = dir / "good.xml";
    const auto bad = dir / "bad.xml";
    writeFile(good, "<?xml version=\"1.0\"?>\n<FILES><FILE PATH=\"/a&amp;b\" LOCK=\"1\"/></FILES>");
    writeFile(bad, "<a>\n <b></a>");

    std::string out;
    EXPECT_EQ(Probe("parse " + Quote(good.string()), out), 0);
    EXPECT_EQ(out, "\n<FILES><FILE PATH=\"/a&amp;b\" LOCK=\"1\"/></FILES>");
    EXPECT_EQ(Probe("parse " + Quote(good.string()) + " --write-options 80", out), 0);
    EXPECT_EQ(out, "<?xml version=\"1.0\" standalone=\"yes\"?>\n<FILES><FILE PATH=\"/a&amp;b\" LOCK=\"1\"/></FILES>");
    EXPECT_EQ(Probe("parse " + Quote(good.string()) + " --options 1A", out), 0);
    EXPECT_EQ(out, "<FILES><FILE PATH=\"/a&amp;b\" LOCK=\"1\"/></FILES>");

    EXPECT_EQ(Probe("parse " + Quote(bad.string()), out), 1);
    EXPECT_EQ(out, "error: Overlapping tags detected. Found \"a\" but needed to find \"b\".\nat line 2, column 9\n");
    writeFile(dir / "bare.xml", "<a/>");
    EXPECT_EQ(Probe("parse " + Quote((dir / "bare.xml").string()) + " --options 2", out), 1);
    EXPECT_EQ(out, "error: Can't find beginning-of-XML tag (<?xml) regardless of case.\nat line 1, column 1\n");
    EXPECT_EQ(Probe("parse " + Quote((dir / "missing.xml").string()), out), 1);
    EXPECT_EQ(Probe("parse", out), 2);
}

// find prints the element name, or the named attribute with its entity resolved ("&amp;" becomes
// '&'). FILE(1) has no LOCK attribute, and FILE(2) does not exist among two FILE elements counted
// from zero, so both exit with 1.
TEST(XmlProbe, FindPrintsNameOrResolvedAttribute) {
    TempDir dir;
    const auto file = dir / "s.xml";
    writeFile(file, "<FILES><FILE PATH=\"/R&amp;D\" LOCK=\"0\"/><FILE PATH=\"/x\"/></FILES>");
    std::string out;
    EXPECT_EQ(Probe("find " + Quote(file.string()) + " FILES.FILE", out), 0);
    EXPECT_EQ(out, "FILE\n");
    EXPECT_EQ(Probe("find " + Quote(file.string()) + " FILES.FILE PATH", out), 0);
    EXPECT_EQ(out, "/R&D\n");
    EXPECT_EQ(Probe("find " + Quote(file.string()) + " 'FILES.FILE(1)' LOCK", out), 1);
    EXPECT_EQ(Probe("find " + Quote(file.string()) + " 'FILES.FILE(2)'", out), 1);
}

// The paths contain a space, an apostrophe, double quotes, both kinds of quote, and UTF-8 bytes.
// xmllint --noout must accept the written file as well-formed. The test is skipped when xmllint is
// absent.
TEST(XmlProbe, WrittenStoreIsWellFormedForXmllint) {
    if (runCommand("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "xmllint not installed";
    CExtensibleMarkupLanguageDocument document;
    auto* files = CExtensibleMarkupLanguageElement::CreateChild(document.GetRoot());
    files->SetName("FILES");
    for (const char* path : {"/home/u/a b/c.txt", "/q/it's", "/q/\"x\"", "/q/a'b\"c", "/u/\xC3\xA9t\xC3\xA9"}) {
        auto* file = CExtensibleMarkupLanguageElement::CreateChild(files);
        file->SetName("FILE");
        file->AddAttribute("PATH", path);
        file->AddAttribute("LOCK", 1);
    }
    TempDir dir;
    const auto out = dir / "store.dat";
    writeFile(out, xmltest::Written(document));
    std::string lint;
    EXPECT_EQ(runCommand("xmllint --noout " + Quote(out.string()) + " 2>&1", &lint), 0) << lint;
    // xmllint reads the attribute values back as we wrote them.
    EXPECT_EQ(runCommand("xmllint --xpath 'string(/FILES/FILE[4]/@PATH)' " + Quote(out.string()), &lint), 0);
    EXPECT_EQ(lint, "/q/a'b\"c\n");
}

}  // namespace
