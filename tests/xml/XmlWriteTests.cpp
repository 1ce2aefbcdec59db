// Writing: the store's form, every character form, declaration, quotes,
// node types and indentation.
#include <gtest/gtest.h>

#include "xml/XmlTestSupport.h"

namespace {

using Element = CExtensibleMarkupLanguageElement;
using xmltest::Written;

// The tree the program's store builds.
void BuildStore(CExtensibleMarkupLanguageDocument& document, const std::vector<std::pair<std::string, int>>& items) {
    // Builds the FILES/FILE shape under the root, one FILE per item; LOCK goes through the integer
    // overload of AddAttribute.
    Element* files = Element::CreateChild(document.GetRoot(), Element::typeElement);
    files->SetName("FILES");
    for (const auto& [path, lock] : items) {
        Element* file = Element::CreateChild(files, Element::typeElement);
        file->SetName("FILE");
        file->AddAttribute("PATH", path);
        file->AddAttribute("LOCK", lock);
    }
}

TEST(XmlWrite, StoreForm) {
    CExtensibleMarkupLanguageDocument empty;
    BuildStore(empty, {});
    // With the default write options only the elements are written, and a childless element gets
    // an open and a close tag.
    EXPECT_EQ(Written(empty), "<FILES></FILES>");

    CExtensibleMarkupLanguageDocument document;
    BuildStore(document, {{"/home/ana/R&D/l'été.doc", 1},
                          {"/tmp/say \"hi\"", 0},
                          {"/q/a'b\"c", 0},
                          {"/q/R&D a'b\"c&amp;", 0}});
    const std::string bytes = Written(document);
    // A value holding " but no ' is quoted with single quotes; one holding both uses double quotes
    // and writes " as &quot;. A bare & that reads back as itself stays raw, as R&D in the first
    // item, but in the last item the text &amp; would read back as &, so each & there is written
    // as &amp;.
    EXPECT_EQ(bytes,
              "<FILES><FILE PATH=\"/home/ana/R&D/l'été.doc\" LOCK=\"1\"></FILE>"
              "<FILE PATH='/tmp/say \"hi\"' LOCK=\"0\"></FILE>"
              "<FILE PATH=\"/q/a'b&quot;c\" LOCK=\"0\"></FILE>"
              "<FILE PATH=\"/q/R&amp;D a'b&quot;c&amp;amp;\" LOCK=\"0\"></FILE></FILES>");

    // What was written reads back to the same paths.
    CExtensibleMarkupLanguageDocument again;
    ASSERT_TRUE(xmltest::Parse(again, bytes)) << again.GetError().m_Message;
    const char* expected[] = {"/home/ana/R&D/l'été.doc", "/tmp/say \"hi\"", "/q/a'b\"c", "/q/R&D a'b\"c&amp;"};
    for (int i = 0; i < 4; ++i) {
        std::string path;
        ASSERT_TRUE(again.FindElement("FILES.FILE(" + std::to_string(i) + ")")->GetAttribute("PATH", path));
        EXPECT_EQ(path, expected[i]);
    }
}

TEST(XmlWrite, EmptyRootAndDeclarationForms) {
    struct Case {
        std::uint32_t options;
        std::string expected;
    };
    // decl.substr(0, 19) is exactly <?xml version="1.0", so the 16-bit cases expect the encoding
    // attribute right after the version.
    const std::string decl = "<?xml version=\"1.0\" standalone=\"yes\"?>";
    auto w16 = [](const std::string& s, bool be) { return xmltest::Widen16(s, be); };
    // Spreads each byte over four, placing it where order holds 0 and zeros elsewhere; for 'A' and
    // order {2, 3, 0, 1} the bytes are 0, 0, 'A', 0.
    auto w32 = [](const std::string& s, const int (&order)[4]) {
        std::string out;
        for (unsigned char c : s)
            for (int b : order) out += static_cast<char>(b == 0 ? c : 0);
        return out;
    };
    // The 16-bit forms begin with a byte-order mark and name the encoding; the 32-bit forms have
    // neither and differ only in byte order.
    const Case cases[] = {
        {0x82, ""},
        {0x80, decl},
        {0x04, "\xFF\xFE" + w16(decl.substr(0, 19) + " encoding=\"UTF-16\"" + decl.substr(19), false)},
        {0x0C, "\xFE\xFF" + w16(decl.substr(0, 19) + " encoding=\"UTF-16\"" + decl.substr(19), true)},
        {0x84, decl},  // 8-bit wins, and no byte-order mark in front of it
        {0x10, w32(decl, {0, 1, 2, 3})},
        {0x18, w32(decl, {3, 2, 1, 0})},
        {0x20, w32(decl, {2, 3, 0, 1})},
        {0x40, w32(decl, {1, 0, 3, 2})},
        {0x100, decl},
        {0x00, ""},
    };
    for (const Case& c : cases) {
        CExtensibleMarkupLanguageDocument document;
        document.SetWriteOptions(c.options);
        EXPECT_EQ(Written(document), c.expected) << std::hex << c.options;
    }
}

TEST(XmlWrite, WideOutputReadsBack) {
    // Each wide form must parse back, and the single byte 0xE9 in the path survives the round
    // trip.
    for (std::uint32_t options : {0x04u, 0x0Cu, 0x10u, 0x18u, 0x20u, 0x40u}) {
        CExtensibleMarkupLanguageDocument document;
        BuildStore(document, {{"/a/\xE9t\xE9", 1}});
        document.SetWriteOptions(options);
        CExtensibleMarkupLanguageDocument again;
        ASSERT_TRUE(xmltest::Parse(again, Written(document))) << std::hex << options;
        std::string path;
        again.FindElement("FILES.FILE")->GetAttribute("PATH", path);
        EXPECT_EQ(path, "/a/\xE9t\xE9");
    }
}

TEST(XmlWrite, CodePageOutput) {
    struct Case {
        std::uint32_t codePage;
        std::string expected;
    };
    // The text holds é as the single byte 0xE9; 65001 and 0 expect it as two bytes, 28591 as one,
    // and 20127 drops it.
    const Case cases[] = {
        {65001, "<e>A\xC3\xA9</e>"},
        {0, "<e>A\xC3\xA9</e>"},
        {28591, "<e>A\xE9</e>"},
        {20127, "<e>A</e>"},
    };
    for (const Case& c : cases) {
        CExtensibleMarkupLanguageDocument document;
        Element* e = Element::CreateChild(document.GetRoot(), Element::typeElement);
        e->SetName("e");
        e->SetText("A\xE9");
        document.SetCodePage(c.codePage);
        document.SetWriteOptions(0x102);
        EXPECT_EQ(Written(document), c.expected);
    }
}

TEST(XmlWrite, NodeTypesAndDeclaration) {
    CExtensibleMarkupLanguageDocument document;
    // Every node kind is parsed, and with these write options the output must repeat the input
    // byte for byte, keeping <e/> short, <f></f> long and the internal subset intact.
    ASSERT_TRUE(xmltest::Parse(document,
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><!DOCTYPE r PUBLIC \"-//p\" "
                               "\"s.dtd\" [<!ENTITY e \"v\">]><r a=\"1\">t<!--c--><![CDATA[x<y]]><?p q?><e/>"
                               "<f></f><!ELEMENT q ANY></r>"));
    document.SetWriteOptions(0x80);
    EXPECT_EQ(Written(document),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><!DOCTYPE r PUBLIC \"-//p\" \"s.dtd\" "
              "[<!ENTITY e \"v\">]><r a=\"1\">t<!--c--><![CDATA[x<y]]><?p q?><e/><f></f><!ELEMENT q ANY></r>");

    // Nodes that were read in the short form but gained content are written
    // in full; an empty internal subset stays closed.
    ASSERT_TRUE(xmltest::Parse(document, "<!DOCTYPE r []><r/>"));
    document.SetWriteOptions(0x82);
    // r was read as <r/>; once it has a child it is written in full, while the empty [] of the
    // internal subset is kept.
    Element::CreateChild(document.FindElement("r"), Element::typeElement)->SetName("k");
    EXPECT_EQ(Written(document), "<!DOCTYPE r []><r><k></k></r>");
}

TEST(XmlWrite, CDataHoldingItsOwnTerminatorIsSplit) {
    CExtensibleMarkupLanguageDocument document;
    Element* e = Element::CreateChild(document.GetRoot(), Element::typeElement);
    e->SetName("e");
    Element::CreateChild(e, Element::typeCDATASection)->SetText("a]]>b]]>");
    const std::string bytes = Written(document);
    // Each ]]> is split: the section ends after ]] and the > opens the next one, so "a]]>b]]>"
    // becomes three sections holding "a]]", ">b]]" and ">".
    EXPECT_EQ(bytes, "<e><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></e>");
    CExtensibleMarkupLanguageDocument again;
    ASSERT_TRUE(xmltest::Parse(again, bytes));
    std::string text;
    const Element* read = again.FindElement("e");
    // The split text reads back as several children, so their texts are joined before comparing.
    for (std::size_t i = 0; i < read->GetNumberOfChildren(); ++i) text += read->GetChild(i)->GetText();
    EXPECT_EQ(text, "a]]>b]]>");
}

TEST(XmlWrite, ElementOwnTextAndUnnamedAttribute) {
    CExtensibleMarkupLanguageDocument document;
    Element* e = Element::CreateChild(document.GetRoot(), Element::typeElement);
    e->SetName("e");
    e->SetText("own");
    e->AddAttribute("", "v");
    Element::CreateChild(e, Element::typeTextSegment)->SetText("&lt;raw");
    // The element's own text comes before its children; an attribute with an empty name leaves
    // only ="v" after the element name, and a text segment's stored text is written as is, not
    // escaped again.
    EXPECT_EQ(Written(document), "<e=\"v\">own&lt;raw</e>");
}

TEST(XmlWrite, Indentation) {
    struct Case {
        std::int32_t level, step;
        const char* expected;
    };
    // Line breaks are \r\n and each level adds step spaces; step 0 gives breaks without spaces,
    // and an element holding only text stays on one line.
    const Case cases[] = {
        {0, 2, "<a>\r\n  <b>\r\n    <c></c>\r\n  </b>\r\n  <d>t</d>\r\n</a>"},
        {0, 0, "<a>\r\n<b>\r\n<c></c>\r\n</b>\r\n<d>t</d>\r\n</a>"},
    };
    for (const Case& c : cases) {
        CExtensibleMarkupLanguageDocument document;
        ASSERT_TRUE(xmltest::Parse(document, "<a><b><c></c></b><d>t</d></a>"));
        document.SetIndentation(true, c.level, c.step);
        EXPECT_EQ(Written(document), c.expected);
    }
    // A buffer that already holds bytes gets a line break first.
    CExtensibleMarkupLanguageDocument document;
    ASSERT_TRUE(xmltest::Parse(document, "<a><b/></a>"));
    document.SetIndentation(true, 0, 1);
    std::string buffer = "X";
    document.Write(buffer);
    // Here the top element itself sits one step in, after the line break added behind the existing
    // X.
    EXPECT_EQ(buffer, "X\r\n <a>\r\n  <b/>\r\n </a>");
}

}  // namespace
