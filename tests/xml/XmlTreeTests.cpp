// The element tree: building, attributes, look-ups and entity resolution.
#include <gtest/gtest.h>

#include "xml/XmlTestSupport.h"

namespace {

using Element = CExtensibleMarkupLanguageElement;

// A fresh document already has a root node of processing-instruction type and five predefined
// entities; the option values 0x12 and 0x82 and code page 65001 checked here are the ones the next
// test expects Empty() to restore.
TEST(XmlTree, NewDocumentState) {
    CExtensibleMarkupLanguageDocument document;
    ASSERT_NE(document.GetRoot(), nullptr);
    EXPECT_EQ(document.GetRoot()->GetType(), Element::typeProcessingInstruction);
    EXPECT_TRUE(document.GetRoot()->IsRoot());
    EXPECT_EQ(document.GetParseOptions(), 0x12u);
    EXPECT_EQ(document.GetWriteOptions(), 0x82u);
    EXPECT_EQ(document.GetPathSeparator(), '.');
    EXPECT_EQ(document.GetCodePage(), 65001u);
    EXPECT_TRUE(document.GetStandalone());
    EXPECT_EQ(document.GetEntities().GetSize(), 5u);
    // Enumerate visits the entities in this order, sorted by reference, so index i must match row
    // i.
    const std::pair<const char*, const char*> predefined[] = {
        {"&amp;", "&"}, {"&apos;", "'"}, {"&gt;", ">"}, {"&lt;", "<"}, {"&quot;", "\""}};
    for (std::size_t i = 0; i < 5; ++i) {
        std::string reference, text;
        ASSERT_TRUE(document.GetEntities().Enumerate(i, reference, text));
        EXPECT_EQ(reference, predefined[i].first);
        EXPECT_EQ(text, predefined[i].second);
    }
}

// Each setter returns the value it replaced, or for the separator and code page whether it took
// the new value; '\0' and 1234 are refused and leave the old value. Empty() then restores the
// options, the empty-text flag, standalone, version and the five entities, but keeps the
// separator, code page and indentation set before it.
TEST(XmlTree, SettersReturnPreviousValuesAndResetKeepsLayout) {
    CExtensibleMarkupLanguageDocument document;
    EXPECT_EQ(document.SetParseOptions(0xFF), 0x12u);
    EXPECT_EQ(document.SetWriteOptions(0x04), 0x82u);
    EXPECT_FALSE(document.SetEmptyTextFlag(true));
    EXPECT_FALSE(document.SetPathSeparator('\0'));
    EXPECT_TRUE(document.SetPathSeparator('/'));
    EXPECT_TRUE(document.SetCodePage(28591));
    EXPECT_FALSE(document.SetCodePage(1234));
    document.SetIndentation(true, 3, 4);
    document.SetVersion("1.1");
    document.SetStandalone(false);
    document.AddEntity("&x;", "y");
    document.Empty();
    EXPECT_EQ(document.GetParseOptions(), 0x12u);
    EXPECT_EQ(document.GetWriteOptions(), 0x82u);
    EXPECT_FALSE(document.GetEmptyTextFlag());
    EXPECT_TRUE(document.GetStandalone());
    EXPECT_EQ(document.GetVersion(), "");
    EXPECT_EQ(document.GetEntities().GetSize(), 5u);
    EXPECT_EQ(document.GetPathSeparator(), '/');
    EXPECT_EQ(document.GetCodePage(), 28591u);
    bool enabled = false;
    std::int32_t level = 0, step = 0;
    document.GetIndentation(enabled, level, step);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(step, 4);
}

TEST(XmlTree, CreateChildAndStructure) {
    CExtensibleMarkupLanguageDocument document;
    Element* root = document.GetRoot();
    Element* files = Element::CreateChild(root, Element::typeElement);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetDocument(), &document);
    EXPECT_EQ(files->GetParent(), root);
    // Type 9 lies outside the known types and comes back as typeUnknown; a null parent gives no
    // child at all.
    EXPECT_EQ(Element::CreateChild(files, 9)->GetType(), Element::typeUnknown);
    EXPECT_EQ(Element::CreateChild(nullptr, 4), nullptr);
    Element* text = Element::CreateChild(files, Element::typeTextSegment);
    // SetType(-1) stores 0 rather than the negative value.
    text->SetType(-1);
    EXPECT_EQ(text->GetType(), 0);
    EXPECT_EQ(files->GetNumberOfChildren(), 2u);

    auto detached = Element::CreateDetached(Element::typeComment);
    // InsertChild takes ownership of the detached node and attaches it to this document, which
    // GetDocument then reports.
    Element* inserted = files->InsertChild(0, std::move(detached));
    EXPECT_EQ(files->GetChild(0), inserted);
    EXPECT_EQ(inserted->GetDocument(), &document);
    Element::CreateChild(inserted, Element::typeElement);
    // Count: files, its three children (comment, unknown, text) and the comment's own child make 5
    // below the root.
    EXPECT_EQ(root->GetTotalNumberOfChildren(), 5u);
    // RemoveChild hands ownership back as a smart pointer with the parent cleared; DeleteChild
    // then destroys the unknown-type node that moved up to index 0.
    auto removed = files->RemoveChild(0);
    EXPECT_EQ(removed.get(), inserted);
    EXPECT_EQ(removed->GetParent(), nullptr);
    EXPECT_TRUE(files->DeleteChild(files->GetChild(0)));
    files->RemoveAllChildren();
    EXPECT_EQ(files->GetNumberOfChildren(), 0u);

    std::size_t position = 7;
    // A non-null junk value, never dereferenced, so the test sees GetNextChild overwrite it with
    // nullptr on an empty list; position 7 does the same for GetFirstChildPosition.
    Element* child = reinterpret_cast<Element*>(1);
    EXPECT_FALSE(files->GetFirstChildPosition(position));
    EXPECT_EQ(position, 0u);
    EXPECT_FALSE(files->GetNextChild(position, child));
    EXPECT_EQ(child, nullptr);
    // An element built in code rather than parsed has a default parse position and none of the
    // closed, empty or white-space marks.
    EXPECT_EQ(files->GetBeginning(), CParsePosition{});
    EXPECT_FALSE(files->IsClosed() || files->IsEmptyElement() || files->IsAllWhiteSpace());
}

TEST(XmlTree, AddAttributeNormalisesAndRefuses) {
    CExtensibleMarkupLanguageDocument document;
    Element* e = Element::CreateChild(document.GetRoot(), Element::typeElement);
    e->SetName("FILE");
    // Each of \r\n, \r, \n and \t becomes one space, so "x\r\ny\rz\nw\tv" is stored as "x y z w
    // v"; the integer overload stores -12 as the text "-12".
    EXPECT_TRUE(e->AddAttribute("A", "x\r\ny\rz\nw\tv"));
    EXPECT_TRUE(e->AddAttribute("LOCK", -12));
    // Names compare case-sensitively, so "a" is a third attribute while the second "A" is refused.
    EXPECT_TRUE(e->AddAttribute("a", "case differs"));
    EXPECT_FALSE(e->AddAttribute("A", "again"));
    EXPECT_EQ(document.GetError().m_Message,
              "Attributes must be unique (Rule 40). An attribute named \"A\" was repeated.");
    EXPECT_FALSE(e->AddAttribute("B", "a<b"));
    // The first error stays in the record.
    EXPECT_EQ(document.GetError().m_Message,
              "Attributes must be unique (Rule 40). An attribute named \"A\" was repeated.");
    // Only after ClearError does the next refusal replace the recorded message.
    document.ClearError();
    EXPECT_FALSE(e->AddAttribute("B", "a<b"));
    EXPECT_EQ(document.GetError().m_Message,
              "Attribute values cannot contain a '<' (Rule 41). Offending attribute is named named \"B\"");
    // Refused attributes add nothing: A, LOCK and a remain, and iteration returns them in
    // insertion order.
    EXPECT_EQ(e->GetNumberOfAttributes(), 3u);
    EXPECT_EQ(e->FindAttribute("A")->GetValue(), "x y z w v");
    EXPECT_EQ(e->FindAttribute("LOCK")->GetValue(), "-12");

    std::size_t position = 0;
    CExtensibleMarkupLanguageAttribute* attribute = nullptr;
    std::vector<std::string> names;
    e->GetFirstAttributePosition(position);
    while (e->GetNextAttribute(position, attribute)) names.push_back(attribute->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "LOCK", "a"}));
    e->RemoveAllAttributes();
    EXPECT_FALSE(e->GetFirstAttributePosition(position));
}

TEST(XmlTree, GetAttributeForms) {
    struct Case {
        const char* stored;
        const char* text;
        std::int32_t number;
        bool flag;
    };
    // A value with a bare & or an unknown reference comes back exactly as stored, even its later
    // &amp;; decimal and lower-case hex references resolve, leading zeros allowed, while &#X41;
    // and &#; stay as they are. 321 is 256 + 65 and the expected text is "A". The number form
    // skips leading spaces, takes a sign and stops at the first non-digit; 4294967297 is 2^32 + 1
    // and comes back as 1. In every row the flag is true exactly when the number is nonzero.
    const Case cases[] = {
        {"C:\\R&D\\plan.doc", "C:\\R&D\\plan.doc", 0, false},
        {"a&amp;b", "a&b", 0, false},
        {"x&unknown;y&amp;", "x&unknown;y&amp;", 0, false},
        {"&#65;&#x42;&#x0000043;", "ABC", 0, false},
        {"&#X41;", "&#X41;", 0, false},
        {"&#;", "&#;", 0, false},
        {"&#321;", "A", 0, false},
        {"  -42abc", "  -42abc", -42, true},
        {"+7", "+7", 7, true},
        {"1", "1", 1, true},
        {"0", "0", 0, false},
        {"4294967297", "4294967297", 1, true},
    };
    for (const Case& c : cases) {
        CExtensibleMarkupLanguageDocument document;
        Element* e = Element::CreateChild(document.GetRoot(), Element::typeElement);
        ASSERT_TRUE(e->AddAttribute("V", c.stored));
        std::string text;
        std::int32_t number = -1;
        // The flag starts opposite to the expected one, so the check proves GetAttribute wrote it.
        bool flag = !c.flag;
        EXPECT_TRUE(e->GetAttribute("V", text));
        EXPECT_TRUE(e->GetAttribute("V", number));
        EXPECT_TRUE(e->GetAttribute("V", flag));
        EXPECT_EQ(text, c.text) << c.stored;
        EXPECT_EQ(number, c.number) << c.stored;
        EXPECT_EQ(flag, c.flag) << c.stored;
        text = "stale";
        // A lookup under the wrong case fails and clears the output string.
        EXPECT_FALSE(e->GetAttribute("v", text));
        EXPECT_EQ(text, "");
    }
}

TEST(XmlTree, FindElementPaths) {
    CExtensibleMarkupLanguageDocument document;
    // Two top-level FILES elements: the first holds FILE 0, an X and FILE 1 with a nested FILE
    // 1.0; the second holds FILE 2.
    ASSERT_TRUE(xmltest::Parse(document, "<?xml version=\"1.0\"?><FILES><FILE n=\"0\"/><X/><FILE n=\"1\"><FILE n=\"1.0\"/></FILE>"
                                         "</FILES><FILES><FILE n=\"2\"/></FILES>"));
    struct Case {
        const char* path;
        const char* n;  // null: not found
    };
    // An index in parentheses counts only siblings of that name, so FILE(1) skips X and finds
    // n="1"; spaces inside the parentheses are allowed, names are case-sensitive, and an empty
    // path, a trailing separator or an unclosed parenthesis find nothing.
    const Case cases[] = {
        {"FILES.FILE", "0"},       {"FILES(0).FILE(1)", "1"},   {"FILES( 1 ).FILE", "2"},
        {"FILES.FILE(1).FILE", "1.0"}, {"FILES.FILE(2)", nullptr}, {"FILES(1.FILE", nullptr},
        {"", nullptr},             {"files", nullptr},          {"FILES.", nullptr},
    };
    for (const Case& c : cases) {
        const Element* found = document.FindElement(c.path);
        if (c.n == nullptr) {
            EXPECT_EQ(found, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.path;
        std::string n;
        found->GetAttribute("n", n);
        EXPECT_EQ(n, c.n) << c.path;
    }
    EXPECT_EQ(document.FindElement("FILES(1)")->GetNumberOfChildren(), 1u);
    // The separator is read at lookup time, so the same path written with '/' works after the
    // change.
    document.SetPathSeparator('/');
    EXPECT_NE(document.FindElement("FILES/FILE(1)/FILE"), nullptr);
}

TEST(XmlTree, TextsAndEntities) {
    CExtensibleMarkupLanguageDocument document;
    Element* e = Element::CreateChild(document.GetRoot(), Element::typeElement);
    // AddText stores the text with all five predefined characters escaped; GetTextValue resolves
    // them back.
    ASSERT_TRUE(e->AddText("a&b<c>\"d'"));
    EXPECT_EQ(e->GetChild(0)->GetText(), "a&amp;b&lt;c&gt;&quot;d&apos;");
    EXPECT_EQ(e->GetChild(0)->GetTextValue(), "a&b<c>\"d'");

    // Parsing again replaces the earlier tree; the white-space run before <b/> becomes the first
    // child of a.
    ASSERT_TRUE(xmltest::Parse(document, "<a> \n<b/></a>"));
    Element* white = document.FindElement("a")->GetChild(0);
    EXPECT_EQ(white->GetTextValue(), " \n");
    // With the empty-text flag set, an all-white-space text reads as empty.
    document.SetEmptyTextFlag(true);
    EXPECT_EQ(white->GetTextValue(), "");

    CExtensibleMarkupLanguageEntities entities;
    // A reference must begin with & and end with ; and hold no other &, so both of these are
    // refused.
    EXPECT_FALSE(entities.Add("x", "y"));
    EXPECT_FALSE(entities.Add("&a&b;", "y"));
    EXPECT_TRUE(entities.Add("&zz;", "1"));
    // A second Add of the same reference reports success, yet Resolve still returns the first
    // text, "1".
    EXPECT_TRUE(entities.Add("&zz;", "2"));
    std::string text;
    std::uint32_t rule = 0;
    EXPECT_TRUE(entities.Resolve("&zz;", text));
    EXPECT_EQ(text, "1");
    // The optional rule pointer receives a rule number on failure: 66 for the bad hex digit and 68
    // for &AMP;, which this set does not define.
    EXPECT_FALSE(entities.Resolve("&", text, &rule));
    EXPECT_FALSE(entities.Resolve("&#xG;", text, &rule));
    EXPECT_EQ(rule, 66u);
    EXPECT_FALSE(entities.Resolve("&AMP;", text, &rule));
    EXPECT_EQ(rule, 68u);
}

}  // namespace
