// Reading: character forms, declarations, node types, options, positions,
// callbacks and deep nesting.
#include <gtest/gtest.h>

#include "xml/XmlTestSupport.h"

namespace {

using Element = CExtensibleMarkupLanguageElement;
using xmltest::Parse;
using xmltest::Widen16;

// Each character of `text` as 4 bytes in the given byte sequence (indexes of
// the code's bytes, 0 the least significant).
std::string Widen32(const std::string& text, const int (&order)[4]) {
    // Each input character becomes four bytes. The character goes where order holds 0 and zeros
    // fill the rest. With {0, 1, 2, 3}, '<' becomes 3C 00 00 00; with {3, 2, 1, 0} it becomes 00
    // 00 00 3C.
    std::string out;
    for (unsigned char c : text)
        for (int b : order) out += static_cast<char>(b == 0 ? c : 0);
    return out;
}

// Pairs one encoded document with the CharacterForm the reader must report for it.
struct FormCase {
    std::string bytes;
    CDataParser::CharacterForm form;
};

// One document in every form must give the same tree. {0, 1, 2, 3} puts the code's low byte first
// and is named Bit32Order4321, while {3, 2, 1, 0} puts it last and is Bit32Order1234.
// ReaderOperations confirms this by reading 11 22 33 44 as 0x11223344 under Bit32Order1234.
TEST(XmlParse, DetectsEveryCharacterForm) {
    const std::string doc = "<?xml version=\"1.0\"?><a x=\"1\">t</a>";
    const std::string bare = "<a x=\"1\">t</a>";
    // The two 16-bit rows without FE FF or FF FE, and all four 32-bit rows, carry no byte-order
    // mark. For those, the form has to come from how the opening '<' and '?' sit among zero bytes.
    const FormCase cases[] = {
        {doc, CDataParser::CharacterForm::Bit8},
        {bare, CDataParser::CharacterForm::Bit8},
        {"\xFE\xFF" + Widen16(doc, true), CDataParser::CharacterForm::Bit16BigEndian},
        {"\xFF\xFE" + Widen16(doc), CDataParser::CharacterForm::Bit16LittleEndian},
        {Widen16(doc), CDataParser::CharacterForm::Bit16LittleEndian},
        {Widen16(doc, true), CDataParser::CharacterForm::Bit16BigEndian},
        {Widen32(doc, {0, 1, 2, 3}), CDataParser::CharacterForm::Bit32Order4321},
        {Widen32(doc, {3, 2, 1, 0}), CDataParser::CharacterForm::Bit32Order1234},
        {Widen32(doc, {2, 3, 0, 1}), CDataParser::CharacterForm::Bit32Order2143},
        {Widen32(doc, {1, 0, 3, 2}), CDataParser::CharacterForm::Bit32Order3412},
    };
    for (const FormCase& c : cases) {
        CExtensibleMarkupLanguageDocument document;
        CDataParser input;
        // ReaderOperations shows that Initialize from a std::string leaves OwnsData true, so the
        // reader does not depend on c.bytes afterwards.
        ASSERT_TRUE(input.Initialize(c.bytes));
        ASSERT_TRUE(document.Parse(input)) << document.GetError().m_Message;
        EXPECT_EQ(input.GetCharacterForm(), c.form);
        const Element* a = document.FindElement("a");
        ASSERT_NE(a, nullptr);
        std::string x;
        EXPECT_TRUE(a->GetAttribute("x", x));
        EXPECT_EQ(x, "1");
        ASSERT_EQ(a->GetNumberOfChildren(), 1u);
        // The attribute and text come back as the narrow strings "1" and "t" in every form.
        EXPECT_EQ(a->GetChild(0)->GetText(), "t");
    }
}

// In both halves the character comes back as the single byte 0x1A, not as its low byte. U+013C
// would otherwise yield '<' and U+20AC would yield 0xAC, so wide characters beyond one byte are
// replaced.
TEST(XmlParse, WideCharacterWithoutByteNeverActsAsMarkup) {
    // U+013C has '<' as its low byte; it must stay text.
    std::string bytes = "\xFF\xFE" + Widen16("<a x=\"1\">") + std::string("\x3C\x01", 2) + Widen16("</a>");
    CExtensibleMarkupLanguageDocument document;
    ASSERT_TRUE(Parse(document, bytes)) << document.GetError().m_Message;
    EXPECT_EQ(document.FindElement("a")->GetChild(0)->GetText(), "\x1A");

    // Such a character is legal inside a CDATA section.
    bytes = "\xFF\xFE" + Widen16("<a><![CDATA[") + std::string("\xAC\x20", 2) + Widen16("]]></a>");
    // Parsing again into the same document replaces its earlier tree. FindElement sees only the
    // CDATA document.
    ASSERT_TRUE(Parse(document, bytes)) << document.GetError().m_Message;
    EXPECT_EQ(document.FindElement("a")->GetChild(0)->GetText(), "\x1A");
}

// These bytes begin like a wide form but match no full pattern, so the reader must fall back to
// 8-bit. The results of Initialize and Parse are ignored; only the detected form is checked.
TEST(XmlParse, FormTableFallsBackTo8BitForOddLeadingBytes) {
    // 3C 00 3F xx and 3C 00 00 xx are 8-bit documents holding NUL bytes.
    for (const std::string& bytes : {std::string("<\0?x", 4), std::string("<\0\0x", 4), std::string("<\0xy", 4)}) {
        CExtensibleMarkupLanguageDocument document;
        CDataParser input;
        input.Initialize(bytes);
        document.Parse(input);
        EXPECT_EQ(input.GetCharacterForm(), CDataParser::CharacterForm::Bit8);
    }
}

// Without a declaration the root is still a processing-instruction node, with version "1.0" and
// standalone true, and it holds the top-level elements. Inside the double-quoted PATH the bare '&'
// of "R&D" is accepted, and "&amp;" decodes to '&'.
TEST(XmlParse, StoreShapedDocumentWithoutDeclaration) {
    CExtensibleMarkupLanguageDocument document;
    ASSERT_TRUE(Parse(document, "<FILES>\r\n <FILE PATH=\"/home/u/R&D/plan.doc\" LOCK=\"1\"/>\n"
                                "<FILE PATH='/x/&amp;y' LOCK=\"0\"></FILE>\n</FILES>"));
    const Element* root = document.GetRoot();
    EXPECT_EQ(root->GetType(), Element::typeProcessingInstruction);
    EXPECT_EQ(document.GetVersion(), "1.0");
    EXPECT_TRUE(document.GetStandalone());
    // Only FILES sits under the root. The CRLF and newline text nodes are children of FILES, and
    // nothing follows </FILES>.
    ASSERT_EQ(root->GetNumberOfChildren(), 1u);
    const Element* files = document.FindElement("FILES");
    ASSERT_NE(files, nullptr);
    std::size_t position = 0;
    Element* child = nullptr;
    std::vector<std::string> paths;
    // Walk the children with GetFirstChildPosition and then GetNextChild until it returns false.
    // The text nodes between the FILE elements are skipped by type.
    files->GetFirstChildPosition(position);
    while (files->GetNextChild(position, child)) {
        if (child->GetType() != Element::typeElement || child->GetName() != "FILE") continue;
        std::string path;
        std::int32_t lock = -1;
        ASSERT_TRUE(child->GetAttribute("PATH", path));
        // The std::int32_t overload of GetAttribute reads LOCK as a number. Its value is not
        // compared, only that it parses.
        ASSERT_TRUE(child->GetAttribute("LOCK", lock));
        paths.push_back(path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/R&D/plan.doc", "/x/&y"}));
    // In a FindElement path, dots separate levels and a bracketed index picks among same-named
    // siblings, counting from zero. "FILES.FILE" is the self-closing first FILE, so IsEmptyElement
    // holds. "FILES.FILE(1)" is the second, written with an end tag, so IsClosed holds.
    EXPECT_TRUE(document.FindElement("FILES.FILE")->IsEmptyElement());
    EXPECT_TRUE(document.FindElement("FILES.FILE(1)")->IsClosed());
}

// Single and double quotes both work, and a space before ?> is allowed. The encoding is readable
// through GetEncoding and also as an attribute on the root.
TEST(XmlParse, DeclarationFillsVersionEncodingStandalone) {
    CExtensibleMarkupLanguageDocument document;
    ASSERT_TRUE(Parse(document, "<?xml version='1.1' encoding=\"ISO-8859-1\" standalone='no' ?>\n<a/>"));
    EXPECT_EQ(document.GetVersion(), "1.1");
    EXPECT_EQ(document.GetEncoding(), "ISO-8859-1");
    EXPECT_FALSE(document.GetStandalone());
    std::string value;
    EXPECT_TRUE(document.GetRoot()->GetAttribute("encoding", value));
    EXPECT_EQ(value, "ISO-8859-1");
}

// The same "<?XmL" input is only accepted once 0x01 is added to the default 0x12. The message
// table shows "<?XML" under D failing with the lower-case rule.
TEST(XmlParse, MixedCaseDeclarationNeedsOption) {
    CExtensibleMarkupLanguageDocument document;
    document.SetParseOptions(0x13);
    EXPECT_TRUE(Parse(document, "<?XmL version=\"1.0\"?><a/>")) << document.GetError().m_Message;
}

// The declaration is the root itself, so the root has two children: the DOCTYPE and r. The
// DOCTYPE's text stops at '[' and its four children are the ENTITY, the comment, the PI and the
// ELEMENT. The character reference inside the entity value is expanded, so "E&#65;" resolves to
// "EA".
TEST(XmlParse, EveryNodeType) {
    CExtensibleMarkupLanguageDocument document;
    ASSERT_TRUE(Parse(document, "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY e \"E&#65;\">"
                                "<!-- c --><?p q?><!ELEMENT r ANY>]><r>t<!--c2--><![CDATA[<x>&]]><?pi d?>"
                                "<!NOTATION n SYSTEM \"n\"><e/></r>"))
        << document.GetError().m_Message;
    const Element* root = document.GetRoot();
    ASSERT_EQ(root->GetNumberOfChildren(), 2u);
    const Element* doctype = root->GetChild(0);
    EXPECT_EQ(doctype->GetType(), Element::typeMetaData);
    EXPECT_EQ(doctype->GetText(), "DOCTYPE r SYSTEM \"r.dtd\" [");
    ASSERT_EQ(doctype->GetNumberOfChildren(), 4u);
    EXPECT_EQ(doctype->GetChild(1)->GetType(), Element::typeComment);
    EXPECT_EQ(doctype->GetChild(2)->GetType(), Element::typeProcessingInstruction);
    std::string text;
    EXPECT_TRUE(document.ResolveEntity("&e;", text));
    EXPECT_EQ(text, "EA");

    const Element* r = root->GetChild(1);
    // Raw type codes, matched by position with texts: the text "t", the comment, the CDATA (its
    // markup kept verbatim), the PI, the NOTATION declaration and the empty element e.
    const std::int32_t types[] = {5, 2, 3, 1, 6, 4};
    const char* texts[] = {"t", "c2", "<x>&", "pi d", "NOTATION n SYSTEM \"n\"", ""};
    ASSERT_EQ(r->GetNumberOfChildren(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(r->GetChild(i)->GetType(), types[i]) << i;
        EXPECT_EQ(r->GetChild(i)->GetText(), texts[i]) << i;
    }
    EXPECT_TRUE(r->GetChild(3)->IsEmptyElement());
    // The total counts every level: 2 root children, plus 4 under the DOCTYPE, plus 6 under r,
    // gives 12. The element e adds none.
    EXPECT_EQ(root->GetTotalNumberOfChildren(), 12u);
}

// Adding 0x08 drops the two white-space text nodes around b, so 3 children become 1. "x & y"
// passes under 0x12, and the message table shows it failing under 0x92. It passes under 0x9A, so
// 0x08 turns that check off. The three references form one text node.
TEST(XmlParse, TextOptions) {
    // 0x08 drops whitespace-only text; 0x80 checks references only then.
    struct Case {
        std::uint32_t options;
        const char* input;
        bool ok;
        std::size_t children;
    };
    const Case cases[] = {
        {0x12, "<a>  <b/>\n</a>", true, 3},
        {0x1A, "<a>  <b/>\n</a>", true, 1},
        {0x12, "<a>x & y</a>", true, 1},
        {0x9A, "<a>x & y</a>", true, 1},   // 0x08 set: not checked
        {0x92, "<a>&lt;&#60;&#x3c;</a>", true, 1},
        {0x92, "<a> </a>", true, 1},
    };
    for (const Case& c : cases) {
        CExtensibleMarkupLanguageDocument document;
        document.SetParseOptions(c.options);
        ASSERT_EQ(Parse(document, c.input), c.ok) << c.input << " " << document.GetError().m_Message;
        EXPECT_EQ(document.FindElement("a")->GetNumberOfChildren(), c.children) << c.input;
    }
}

// Under 0x52 a comment containing "--" is kept with its dashes intact.
TEST(XmlParse, LooseCommentsAndEntityRedeclaration) {
    CExtensibleMarkupLanguageDocument loose;
    loose.SetParseOptions(0x52);
    ASSERT_TRUE(Parse(loose, "<a><!-- x -- y --></a>"));
    EXPECT_EQ(loose.FindElement("a")->GetChild(0)->GetText(), " x -- y ");

    // With 0x02 a predefined name may be declared; the first binding stays.
    CExtensibleMarkupLanguageDocument redeclared;
    // This uses the default options, which include 0x02. The redeclaration parses, but &lt; still
    // resolves to "<".
    ASSERT_TRUE(Parse(redeclared, "<!DOCTYPE a [<!ENTITY lt \"&#38;#60;\">]><a/>"));
    std::string text;
    redeclared.ResolveEntity("&lt;", text);
    EXPECT_EQ(text, "<");
}

// Under 0x12 both tails leave an empty text node, giving 2 children. Under 0x1A the white-space
// tail is dropped, giving 1, while " x" still leaves an empty node. In every case only "<a/>" is
// written.
TEST(XmlParse, TrailingTextIsNotKept) {
    // The text node stays, without its characters; 0x08 drops it when it
    // held only white space.
    struct Case {
        std::uint32_t options;
        const char* input;
        std::size_t children;
    };
    const Case cases[] = {{0x12, "<a/>\n  tail", 2}, {0x12, "<a/>\n", 2}, {0x1A, "<a/>\n", 1}, {0x1A, "<a/>\n x", 2}};
    for (const Case& c : cases) {
        CExtensibleMarkupLanguageDocument document;
        document.SetParseOptions(c.options);
        ASSERT_TRUE(Parse(document, c.input)) << c.input;
        const Element* root = document.GetRoot();
        ASSERT_EQ(root->GetNumberOfChildren(), c.children) << c.input;
        // c.children is at least 1 in every row, so the index never wraps.
        const Element* last = root->GetChild(c.children - 1);
        if (c.children == 2) {
            EXPECT_EQ(last->GetType(), Element::typeTextSegment);
            EXPECT_EQ(last->GetText(), "");
        }
        EXPECT_EQ(xmltest::Written(document), "<a/>");
    }
}

// A '>' inside a quoted attribute value does not end the tag.
TEST(XmlParse, GreaterThanInsideAttributeValue) {
    CExtensibleMarkupLanguageDocument document;
    ASSERT_TRUE(Parse(document, "<FILES><FILE PATH=\"/tmp/a>b\" LOCK=\"1\"></FILE></FILES>"));
    std::string path;
    document.FindElement("FILES.FILE")->GetAttribute("PATH", path);
    EXPECT_EQ(path, "/tmp/a>b");
}

TEST(XmlParse, ErrorRecordPositionsAndReset) {
    CExtensibleMarkupLanguageDocument document;
    ASSERT_FALSE(Parse(document, "<a>\n  <b x='1' x='2'/>\n</a>"));
    std::string name, message;
    CParsePosition begin, current;
    document.GetError(name, begin, current, message);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(begin, (CParsePosition{6, 3, 2}));
    EXPECT_EQ(current, (CParsePosition{22, 19, 2}));

    // A successful parse resets the error record to empty strings and default positions.
    ASSERT_TRUE(Parse(document, "<a/>"));
    document.GetError(name, begin, current, message);
    EXPECT_EQ(name, "");
    EXPECT_EQ(message, "");
    EXPECT_EQ(begin, CParsePosition{});
    EXPECT_EQ(current, CParsePosition{});

    // Wide forms count offsets in bytes.
    ASSERT_FALSE(Parse(document, "\xFF\xFE" + Widen16("<a>\n<b></a>")));
    EXPECT_EQ(document.GetError().m_Beginning, (CParsePosition{10, 1, 2}));
}

// After a later failure, the declaration root keeps the comment and a that were parsed before b.
// Its text and attributes are the defaults, version 1.0 and standalone yes, not the 2.0 and "x"
// that were declared.
TEST(XmlParse, FailureAfterDeclarationKeepsEarlierTopLevelNodes) {
    CExtensibleMarkupLanguageDocument document;
    ASSERT_FALSE(Parse(document, "<?xml version=\"2.0\" encoding=\"x\"?><!--c--><a/><b><c></b>"));
    const Element* root = document.GetRoot();
    ASSERT_EQ(root->GetNumberOfChildren(), 2u);
    EXPECT_EQ(root->GetChild(1)->GetName(), "a");
    EXPECT_EQ(root->GetText(), "xml version=\"1.0\" standalone=\"yes\"");
    ASSERT_EQ(root->GetNumberOfAttributes(), 2u);

    CExtensibleMarkupLanguageDocument bare;
    ASSERT_FALSE(Parse(bare, "<a/><b><c></b>"));
    // Without a declaration, the failed parse leaves the root with no children at all.
    EXPECT_EQ(bare.GetRoot()->GetNumberOfChildren(), 0u);
}

// Records every callback's element name, with '/' appended when the element IsClosed. abortAt is a
// 1-based call count; -1 never matches.
struct CallbackLog {
    std::vector<std::string> names;
    int abortAt = -1;
};

// Logs this call, then calls AbortParsing once the log reaches abortAt entries.
void Record(void* user, Element* element) {
    auto* log = static_cast<CallbackLog*>(user);
    log->names.push_back(element->GetName() + (element->IsClosed() ? "/" : ""));
    if (static_cast<int>(log->names.size()) == log->abortAt) element->AbortParsing();
}

// It throws on every call. The first block still parses successfully and Record still runs after
// it, so the throw does not stop the parse or later callbacks.
void Throwing(void*, Element*) { throw 42; }

// The self-closing FILE is logged without '/', while the FILE with an end tag and FILES are logged
// closed. FILES is logged only after its children. An empty name or a null function is refused.
// RemoveCallback drops only the FILE callback that matches function and user, so Throwing stays at
// index 0, FILES moves to index 1, and index 2 no longer exists.
TEST(XmlParse, CallbacksRunInOrderAndCanAbort) {
    {
        CExtensibleMarkupLanguageDocument document;
        CallbackLog log;
        ASSERT_TRUE(document.AddCallback("FILE", Throwing, nullptr));
        ASSERT_TRUE(document.AddCallback("FILE", Record, &log));
        ASSERT_TRUE(document.AddCallback("FILES", Record, &log));
        EXPECT_FALSE(document.AddCallback("", Record, &log));
        EXPECT_FALSE(document.AddCallback("X", nullptr, &log));
        ASSERT_TRUE(Parse(document, "<FILES><FILE/><FILE></FILE></FILES>"));
        EXPECT_EQ(log.names, (std::vector<std::string>{"FILE", "FILE/", "FILES/"}));
        EXPECT_EQ(document.GetNumberOfCallbacks(), 3u);
        document.RemoveCallback("FILE", Record, &log);
        std::string name;
        XML_ELEMENT_CALLBACK function = nullptr;
        void* user = nullptr;
        ASSERT_TRUE(document.EnumerateCallback(1, name, function, user));
        EXPECT_EQ(name, "FILES");
        EXPECT_FALSE(document.EnumerateCallback(2, name, function, user));
    }
    struct AbortCase {
        const char* input;
        const char* message;
    };
    // abortAt 1 aborts on the first FILE. The message differs by that element's form: the FILE
    // with an end tag gives "was aborted", the self-closing one does not. Either way the error
    // names FILE.
    const AbortCase cases[] = {
        {"<FILES><FILE></FILE><FILE/></FILES>", "Parsing was aborted by Callback function."},
        {"<FILES><FILE/><FILE></FILE></FILES>", "Parsing aborted by Callback function."},
    };
    for (const AbortCase& c : cases) {
        CExtensibleMarkupLanguageDocument document;
        CallbackLog log;
        log.abortAt = 1;
        document.AddCallback("FILE", Record, &log);
        EXPECT_FALSE(Parse(document, c.input));
        EXPECT_EQ(document.GetError().m_Message, c.message);
        EXPECT_EQ(document.GetError().m_ElementName, "FILE");
    }
}

// Each d holds exactly one d, and the root holds the outermost, so the total is kDepth. Parsing,
// counting, writing and freeing the failed tree all have to cope with 100000 levels.
TEST(XmlParse, DeepNestingNeitherOverflowsNorRecurses) {
    constexpr int kDepth = 100000;
    std::string open, close;
    for (int i = 0; i < kDepth; ++i) {
        open += "<d>";
        close += "</d>";
    }
    CExtensibleMarkupLanguageDocument document;
    ASSERT_TRUE(Parse(document, open + close));
    EXPECT_EQ(document.GetRoot()->GetTotalNumberOfChildren(), static_cast<std::size_t>(kDepth));
    const std::string written = xmltest::Written(document);
    EXPECT_EQ(written, open + close);
    EXPECT_FALSE(Parse(document, open + "</e>"));  // the failing chain is freed without recursion
    EXPECT_EQ(document.GetError().m_Message, "Overlapping tags detected. Found \"e\" but needed to find \"d\".");
}

// The document is a little over 200000 bytes. Re-reading the replacement text for all 200
// references would mean 40,000,000 characters, so instead the parse stops with the tricky-element
// message.
TEST(XmlParse, ParameterEntityExpansionIsBounded) {
    // Each reference re-reads the replacement text; a document cannot make
    // that work grow much beyond its own size.
    std::string subset = "<!ENTITY % big \"" + std::string(200000, ' ') + "\">";
    for (int i = 0; i < 200; ++i) subset += "%big;";
    CExtensibleMarkupLanguageDocument document;
    EXPECT_FALSE(Parse(document, "<!DOCTYPE a [" + subset + "]><a/>"));
    EXPECT_EQ(document.GetError().m_Message, "Can't parse tricky element (Rule 69).");
}

}  // namespace

namespace {

// Initialize refuses a null pointer and a zero size and leaves the size at 0. GetRawByte returns 0
// past the end.
TEST(XmlDataParser, ReaderOperations) {
    CDataParser reader;
    EXPECT_FALSE(reader.Initialize(nullptr, 4));
    EXPECT_FALSE(reader.Initialize("abc", 0));
    EXPECT_EQ(reader.GetSize(), 0u);
    ASSERT_TRUE(reader.Initialize(std::string("a\nbc<d>e")));
    EXPECT_TRUE(reader.OwnsData());
    EXPECT_EQ(reader.GetRawByte(1), '\n');
    EXPECT_EQ(reader.GetRawByte(99), 0);

    CParsePosition at;
    // The second argument looks ahead without moving at: two characters past offset 0 is 'b'.
    EXPECT_EQ(reader.PeekCharacter(at, 2), 'b');
    ASSERT_TRUE(reader.Advance(at));
    ASSERT_TRUE(reader.Advance(at));
    EXPECT_EQ(at, (CParsePosition{2, 1, 2}));
    CParsePosition found;
    ASSERT_TRUE(reader.Find(at, "<d", found));
    EXPECT_EQ(found, (CParsePosition{4, 3, 2}));
    EXPECT_FALSE(reader.Find(at, "zz", found));
    std::string text;
    // ReadUntil includes the terminator in text and moves at just past it, to offset 7. A failed
    // ReadUntil leaves both text and at as they were.
    ASSERT_TRUE(reader.ReadUntil(at, ">", text));
    EXPECT_EQ(text, "bc<d>");
    EXPECT_EQ(at, (CParsePosition{7, 6, 2}));
    EXPECT_FALSE(reader.ReadUntil(at, "?", text));
    EXPECT_EQ(text, "bc<d>");

    // One character code 0x11223344 in each byte order.
    struct Order {
        CDataParser::CharacterForm form;
        const char* bytes;
    };
    const Order orders[] = {
        {CDataParser::CharacterForm::Bit32Order1234, "\x11\x22\x33\x44"},
        {CDataParser::CharacterForm::Bit32Order4321, "\x44\x33\x22\x11"},
        {CDataParser::CharacterForm::Bit32Order2143, "\x22\x11\x44\x33"},
        {CDataParser::CharacterForm::Bit32Order3412, "\x33\x44\x11\x22"},
    };
    for (const Order& order : orders) {
        const std::string bytes(order.bytes, 4);
        CDataParser wide;
        // AttachBorrowed does not take ownership, so bytes must outlive wide.
        ASSERT_TRUE(wide.AttachBorrowed(bytes.data(), bytes.size()));
        EXPECT_FALSE(wide.OwnsData());
        wide.SetCharacterForm(order.form);
        EXPECT_EQ(wide.PeekCharacter(CParsePosition{}), 0x11223344u);
        CParsePosition next;
        // The single 4-byte character advances the offset to 4. A further Advance fails at the end
        // of the data.
        EXPECT_TRUE(wide.Advance(next));
        EXPECT_EQ(next.m_Offset, 4);
        EXPECT_FALSE(wide.Advance(next));
    }
    CDataParser sixteen;
    ASSERT_TRUE(sixteen.Attach({0x12, 0x34}));
    sixteen.SetCharacterForm(CDataParser::CharacterForm::Bit16BigEndian);
    // The same two bytes 12 34 read as 0x1234 big-endian and as 0x3412 little-endian.
    EXPECT_EQ(sixteen.PeekCharacter(CParsePosition{}), 0x1234u);
    sixteen.SetCharacterForm(CDataParser::CharacterForm::Bit16LittleEndian);
    EXPECT_EQ(sixteen.PeekCharacter(CParsePosition{}), 0x3412u);
}

}  // namespace
