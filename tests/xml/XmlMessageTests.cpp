// Every message a document can provoke, each from a small input that shows
// the fault.
#include <gtest/gtest.h>

#include "xml/XmlTestSupport.h"

namespace {

// One table row holds the raw input, its byte count, the value handed to SetParseOptions, and the
// exact text GetError must hold after the parse fails.
struct MessageCase {
    const char* input;
    // A nonzero length is needed whenever the input holds NUL bytes: "\xFE\x00<\x00" is given as 4
    // bytes, and with 0 it would be cut to the single byte FE.
    std::size_t length;  // 0: up to the first NUL
    std::uint32_t options;
    const char* message;
};

// A nonzero length copies exactly that many bytes, so embedded NULs reach the parser. Zero lets
// the std::string constructor stop at the first NUL. The same bytes are streamed into each failure
// report, so a broken row names its own input.
std::string Bytes(const MessageCase& c) { return c.length ? std::string(c.input, c.length) : std::string(c.input); }

// Value-parameterized fixture. Each INSTANTIATE_TEST_SUITE_P below feeds it one table, and gtest
// runs ParseFailsWithExactMessage once per row.
class XmlMessageTest : public ::testing::TestWithParam<MessageCase> {};

// Each row must fail and also leave exactly its own message. Because the whole string is compared,
// any change to a message's wording, spelling or punctuation breaks the row that provokes it.
TEST_P(XmlMessageTest, ParseFailsWithExactMessage) {
    const MessageCase& c = GetParam();
    // A fresh document per row, so neither an earlier error record nor an earlier option setting
    // can leak into the next case.
    CExtensibleMarkupLanguageDocument document;
    // Options must be set before parsing because they change which message comes out. The same
    // unterminated comment "<a><!--></a>" reports the "--" terminator under D but the "-->"
    // terminator under 0x52.
    document.SetParseOptions(c.options);
    EXPECT_FALSE(xmltest::Parse(document, Bytes(c))) << Bytes(c);
    EXPECT_EQ(document.GetError().m_Message, c.message) << Bytes(c);
}

// Most rows use D. A row that needs other behaviour spells out its own value, such as 0x92 for the
// entity-reference rows in text or 0x32 for the rows with a second top-level element.
constexpr std::uint32_t D = 0x12;  // default options

// Document-level faults: byte-order marks, encoding detection, the first '<', the XML declaration,
// the count of top-level elements, references in text, mismatched tags, processing instructions,
// comments and CDATA. A leading space, a newline and EF BB BF all give the same encoding message,
// so encoding is judged from the very first bytes, before any white space is skipped. The two
// overlapping-tag rows show the expected name is empty once no tag is left open.
const MessageCase kDocumentCases[] = {
    {"<a>", 0, D, "Too few bytes to parse."},
    {"\xFE\x00<\x00", 4, D, "Second character of Byte Order Mark is invalid for UTF-16 Big Endian (Appendix F)."},
    {"\xFF\x00<\x00", 4, D, "Second character of Byte Order Mark is invalid for UTF-16 Little Endian (Appendix F)."},
    {" <a></a>", 0, D, "Can't determine Character Encoding (Appendix F)."},
    {"\n<a></a>", 0, D, "Can't determine Character Encoding (Appendix F)."},
    {"\xEF\xBB\xBF<a></a>", 0, D, "Can't determine Character Encoding (Appendix F)."},
    {"\xFF\xFE \x00\n\x00", 6, D, "Document is all white space (Rule 1)."},
    {"\xFF\xFE \x00x\x00<\x00", 8, D, "First non-space character is not '<' (Rule 1)."},
    {"<?XML version=\"1.0\"?><a/>", 0, D, "XML Declaration is not lower case (Rule 23)."},
    {"<?xml version=\"1.0\" <a/>", 0, D, "Can't find the end of the end of the beginning-of-XML tag (?>)."},
    {"<?xml version=\"1.0\"?><a/><b/>", 0, 0x32, "There can be only one element (Rule 1)."},
    {"<a/><b/>", 0, 0x32, "There can be only one element (Rule 1)."},
    {"<a></a>", 0, 0x02, "Can't find beginning-of-XML tag (<?xml) regardless of case."},
    {"<a><b", 0, D, "Could not find terminator. Premature end of data encountered."},
    {"<a><b></b>", 0, D, "Premature end of data."},
    {"<a>x & y</a>", 0, 0x92, "Ill-formed entity reference in text section (Rule 68)."},
    {"<a>&foo;</a>", 0, 0x92, "Bad entity reference in text section (Rule 68)."},
    {"<a>&#x4G;</a>", 0, 0x92, "Bad entity reference in text section (Rule 66)."},
    {"<a><b></a>", 0, D, "Overlapping tags detected. Found \"a\" but needed to find \"b\"."},
    {"<a></a></b>", 0, D, "Overlapping tags detected. Found \"b\" but needed to find \"\"."},
    {"<a><></a>", 0, D, "Tag is empty."},
    {"<a><?pi x></a>", 0, D, "Processing instruction is not terminated with ?> (Rule 16)"},
    {"<a><?" "?></a>", 0, D, "The processing instruction cannot be empty (Rule 16)."},
    {"<a><?-x?></a>", 0, D, "Illegal first character in processing instruction (Rule 16->5)."},
    {"<a><?xml version=\"1.0\"?></a>", 0, D, "There can be only one prolog (Rule 1)."},
    {"<a><!></a>", 0, D, "META tag is too short."},
    {"<a><!-- x -- y --></a>", 0, D, "Comment contains illegal double dashes (Rule 15)."},
    {"<a><!--></a>", 0, D, "Comment is missing the -- terminator (Rule 15)."},
    {"<a><!--></a>", 0, 0x52, "Comment is missing the --> terminator (Rule 15)."},
    {"<a><![C></a>", 0, D, "Ill formed CDATA section (Rule 19)."},
    {"<a><![CDATA[\x01]]></a>", 0, D, "Bad CDATA section (Rule 20)."},
};

// Tag faults: empty names, illegal name characters, attributes on end tags, and each way an
// attribute's '=', quotes, value or uniqueness can fail. Character positions count from zero: in
// "a%b" the '%' is character 1. The last three rows pin numbered messages for a nameless
// attribute, two attributes with no space between them, and a quote inside an attribute name.
const MessageCase kTagCases[] = {
    {"<a>< b></a>", 0, D, "EmptyTag."},
    {"<a></></a>", 0, D, "EmptyTag."},
    {"<1a></1a>", 0, D, "First character of element name is not legal (Rule 5)."},
    {"<a%b></a%b>", 0, D, "Character 1 of element named \"a%b\" is invalid (Rule 999192)."},
    {"<a></a x>", 0, D, "Attributes not allowed in end tag (Rule 42)."},
    {"<a></ a>", 0, D, "Attributes not allowed in end tag (Rule 42)."},
    {"<a x></a>", 0, D, "Attribute must have '=' between the name and the value (Rule 41)."},
    {"<a x=1></a>", 0, D, "Attribute values must begin with a \" or a ' (Rule 10)."},
    {"<a x=\"1></a>", 0, D, "Attribute missing matching \" (Rule 10)."},
    {"<a x='1></a>", 0, D, "Attribute missing matching ' (Rule 10)."},
    {"<a x=\"\"></a>", 0, D, "Empty attribute not allowed (Rule 10)."},
    {"<a x=\"1\" x=\"2\"></a>", 0, D, "Attributes must be unique (Rule 40). An attribute named \"x\" was repeated."},
    {"<a x=\"<\"></a>", 0, D,
     "Attribute values cannot contain a '<' (Rule 41). Offending attribute is named named \"x\""},
    {"<a =\"1\"></a>", 0, D, "Not yet documented error 2726."},
    {"<a x=\"1\"y=\"2\"></a>", 0, D, "Not yet documented error 2785."},
    {"<a x\"y=\"1\"></a>", 0, D, "Not yet documented error 2804."},
};

// Declaration faults, in the order the declaration is read: version, then encoding, then
// standalone. Each is tested for truncation, a missing '=', missing or unmatched quotes, an empty
// value and illegal characters. Positions count from zero: "1-0" reports character 1, the '-'
// (decimal 45), and "ab$" reports character 2, the '$'.
const MessageCase kDeclarationCases[] = {
    {"<?xml?><a/>", 0, D, "Not enough room left to parse (Rule 23)."},
    {"<?xml encoding=\"x\"?><a/>", 0, D, "Missing VersionInfo data (Rule 23)."},
    {"<?xml VERSION=\"1.0\"?><a/>", 0, D, "The VersionInfo must be lower case (Rule 23)."},
    {"<?xml vers?><a/>", 0, D, "Truncated VersionInfo (Rule 24)."},
    {"<?xml version \"1.0\"?><a/>", 0, D, "Ill-formed VersionInfo missing = character (Rule 24)."},
    {"<?xml version= ?><a/>", 0, D, "Ill-formed VersionInfo, missing VersionNum (Rule 24)."},
    {"<?xml version=1.0?><a/>", 0, D, "Illegal VersionNum delimiter, must be a single or double quote (Rule 24)."},
    {"<?xml version=\"1.0?><a/>", 0, D, "VersionNum missing matching delimiter (Rule 24)."},
    {"<?xml version=''?><a/>", 0, D, "Empty VersionNum not allowed (Rule 26)."},
    {"<?xml version=\"1-0\"?><a/>", 0, D,
     "Character 1 (decimal 45) of the \"version\" attribute is illegal (Rule 26)."},
    {"<?xml version=\"1.0\" enc?><a/>", 0, D, "Truncated EncodingDecl (Rule 80)."},
    {"<?xml version=\"1.0\" encoding 'x'?><a/>", 0, D, "Ill-formed EncodingDecl missing = character (Rule 80)."},
    {"<?xml version=\"1.0\" encoding= ?><a/>", 0, D, "Ill-formed EncodingDecl, missing EncName (Rule 80)."},
    {"<?xml version=\"1.0\" encoding=x?><a/>", 0, D,
     "Illegal EncName delimiter, must be a single or double quote (Rule 80)."},
    {"<?xml version=\"1.0\" encoding=\"x?><a/>", 0, D, "EncName missing matching delimiter (Rule 80)."},
    {"<?xml version=\"1.0\" encoding=\"\"?><a/>", 0, D, "Empty EncName not allowed (Rule 81)."},
    {"<?xml version=\"1.0\" encoding=\"8bit\"?><a/>", 0, D, "Illegal first character in EncName (Rule 81)."},
    {"<?xml version=\"1.0\" encoding=\"ab$\"?><a/>", 0, D, "Character 2 is illegal in EncName of \"ab$\" (Rule 81)."},
    {"<?xml version=\"1.0\" standalone?><a/>", 0, D, "Not enough room left to parse SDDecl (Rule 32)."},
    {"<?xml version=\"1.0\" stand?><a/>", 0, D, "Truncated SDDecl (Rule 32)."},
    {"<?xml version=\"1.0\" standalone 'yes'?><a/>", 0, D, "Ill-formed SDDecl missing = character (Rule 32)."},
    {"<?xml version=\"1.0\" standalone= ?><a/>", 0, D, "Ill-formed SDDecl, missing data (Rule 32)."},
    {"<?xml version=\"1.0\" standalone=yes?><a/>", 0, D,
     "Illegal SDDecl delimiter, must be a single or double quote (Rule 32)."},
    {"<?xml version=\"1.0\" standalone=\"yes?><a/>", 0, D, "SDDecl missing matching delimiter (Rule 32)."},
    {"<?xml version=\"1.0\" standalone=\"\"?><a/>", 0, D, "Empty SDDecl not allowed (Rule 32)."},
    {"<?xml version=\"1.0\" standalone=\"YES\"?><a/>", 0, D,
     "Illegal value for SDDecl, it must me lower case \"yes\" or \"no\" (Rule 32)."},
    {"<?xml version=\"1.0\" standalone=\"no\" x?><a/>", 0, D, "Extra characters after SDDecl (Rule 23)."},
};

// ENTITY declaration faults. Bracketed numbers in the messages tell apart separate checks that
// share one rule. The amp row uses 0x10, which lacks the 0x02 that
// LooseCommentsAndEntityRedeclaration relies on to redeclare a predefined name, so there it fails.
// The last row declares a SYSTEM entity in the internal subset and references it from text under
// 0x92, where it is reported as unsupported.
const MessageCase kEntityCases[] = {
    {"<a><!ENTITY x \"abc></a>", 0, D, "ENTITY value missing closing double quote (Rule 9)."},
    {"<a><!ENTITY x 'abc></a>", 0, D, "ENTITY value missing closing single quote (Rule 9)."},
    {"<a><!ENTITY x 123></a>", 0, D, "Ill formed ENTITY section (Rule 71)."},
    {"<a><!ENTITY 1x \"v\"></a>", 0, D, "Ill formed ENTITY section[2] (Rule 71)."},
    {"<a><!ENTITY x\"v\"></a>", 0, D, "Ill formed ENTITY section[4] (Rule 71)."},
    {"<a><!ENTITY x SYSTEM\"u\"></a>", 0, D, "Ill formed ENTITY section (Rule 75)."},
    {"<a><!ENTITY x SYSTEM u></a>", 0, D, "Ill formed ENTITY section[2] (Rule 75)."},
    {"<a><!ENTITY x PUBLIC \"{\" \"u\"></a>", 0, D, "Ill formed ENTITY (PUBLIC) section (Rule 75)."},
    {"<a><!ENTITY x PUBLIC \"p\" u></a>", 0, D, "Ill formed ENTITY (PUBLIC) section[2] (Rule 75)."},
    {"<a><!ENTITY amp \"&#38;\"></a>", 0, 0x10, "Internal error adding ENTITY"},
    {"<a><!ENTITY x \"&#1;\"></a>", 0, D, "Internal error adding ENTITY"},
    {"<!DOCTYPE a [<!ENTITY e SYSTEM \"u\">]><a>&e;</a>", 0, 0x92,
     "Unsupported (non-standalone) External Reference to \"&e;\""},
};

// DOCTYPE faults, in the order its parts are read: the name, the SYSTEM or PUBLIC identifier and
// its quoted literals, the optional [ ] internal subset, its children, and parameter-entity
// references. Several inputs stop mid-declaration with nothing after them, so they reach the
// messages raised when the data runs out. The last row yields the same message that
// ParameterEntityExpansionIsBounded expects.
const MessageCase kDoctypeCases[] = {
    {"<a><!DOCTYPE", 0, D, "DOCTYPE Section, not enough room to parse Name (Rule 28)."},
    {"<!DOCTYPE 1a><a/>", 0, D, "DOCTYPE Section, illegal first character of Name (Rule 5)."},
    {"<!DOCTYPE a\"x\"><a/>", 0, D, "Illegal DOCTYPE name terminator (Rule 28)."},
    {"<!DOCTYPE a$><a/>", 0, D, "Illegal DOCTYPE name character (Rule 28)."},
    {"<!DOCTYPEa><a/>", 0, D, "Impossible character in DOCTYPE declaration (Rule 28)."},
    {"<!DOCTYPE a SYS", 0, D, "No more room to parse SYSTEM or PUBLIC (Rule 75)."},
    {"<!DOCTYPE a FOOBAR \"x\"><a/>", 0, D, "DOCTYPE ExternalID is not SYSTEM or PUBLIC (Rule 75)."},
    {"<!DOCTYPE a SYSTEM ", 0, D, "Not enough room to quote a string (Rule 11)."},
    {"<!DOCTYPE a SYSTEM x><a/>", 0, D, "String not properly quoted (Rule 11)."},
    {"<!DOCTYPE a SYSTEM \"x><a/>", 0, D, "Mismatched quotes (Rule 11)."},
    {"<!DOCTYPE a PUBLIC \"{\" \"x\"><a/>", 0, D, "Illegal PubidChar (Rule 13)."},
    {"<!DOCTYPE a PUBLIC \"p\" ", 0, D, "No more room to quote a string (Rule 11)."},
    {"<!DOCTYPE a PUBLIC \"p\" x><a/>", 0, D, "PUBLIC SystemLiteral not properly quoted (Rule 11)."},
    {"<!DOCTYPE a PUBLIC \"p\" \"x><a/>", 0, D, "PUBLIS SystemLiteral not properly quoted (Rule 11)."},
    {"<!DOCTYPE a", 0, D, "No more room (Rule 28)."},
    {"<!DOCTYPE a [<!ENTITY x \"y", 0, D, "No more room to parse a quoted string (Rule 11)."},
    {"<!DOCTYPE a SYSTEM \"x\" y><a/>", 0, D, "Illegal character at contiuation point (Rule 28)."},
    {"<!DOCTYPE a [", 0, D, "No room after continuation point (Rule 28)."},
    {"<!DOCTYPE a []", 0, D, "No room after closing ] (Rule 28)."},
    {"<!DOCTYPE a [] x><a/>", 0, D, "Missing closing > (Rule 28)."},
    {"<!DOCTYPE a [x]><a/>", 0, D, "Ill-formed DOCTYPE child, missing < (Rule 29)."},
    {"<!DOCTYPE a [<!ELEMENT a ANY", 0, D, "Ill-formed DOCTYPE child, missing terminating > (Rule 28)."},
    {"<!DOCTYPE a [<a>]><a/>", 0, D, "Error 2490 (Rule 28)."},
    {"<!DOCTYPE a [%x]><a/>", 0, D, "DOCTYPE PEReference is missing terminating semi-colon (Rule 69)."},
    {"<!DOCTYPE a [%x;]><a/>", 0, D, "Can't resolve DOCTYPE PEReference (Rule 69)."},
    {"<!DOCTYPE a [<!ENTITY % x \"%y;\">%x;]><a/>", 0, D, "Can't resolve embedded DOCTYPE PEReference (Rule 69)."},
    {"<!DOCTYPE a [<!ENTITY % x \"junk\">%x;]><a/>", 0, D, "Can't parse tricky element (Rule 69)."},
};

// The suite name becomes the prefix of every generated test, so a failing row appears as, for
// example, Document/XmlMessageTest.ParseFailsWithExactMessage/3, where 3 is the row's index in its
// table.
INSTANTIATE_TEST_SUITE_P(Document, XmlMessageTest, ::testing::ValuesIn(kDocumentCases));
INSTANTIATE_TEST_SUITE_P(Tag, XmlMessageTest, ::testing::ValuesIn(kTagCases));
INSTANTIATE_TEST_SUITE_P(Declaration, XmlMessageTest, ::testing::ValuesIn(kDeclarationCases));
INSTANTIATE_TEST_SUITE_P(Entity, XmlMessageTest, ::testing::ValuesIn(kEntityCases));
INSTANTIATE_TEST_SUITE_P(Doctype, XmlMessageTest, ::testing::ValuesIn(kDoctypeCases));

}  // namespace
