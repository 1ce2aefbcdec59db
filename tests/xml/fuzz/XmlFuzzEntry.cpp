/*
 * Drives one input through parse, query, write and a second parse of the written bytes, under
 * sixteen parse option values plus one more. ParseAndQuery builds a fresh document each time,
 * checks that the parse result agrees with the error record, walks and queries the tree, writes it
 * with the given write form and, at depth 0 only, parses that output once more with write form
 * 0x82. TervaxXmlFuzzOne pairs each parse option with a write form in turn.
 */
#include "xml/fuzz/XmlFuzzEntry.h"

#include <string>

#include "xml/Xml.h"

namespace {

void Abort(void*, CExtensibleMarkupLanguageElement* element) { element->AbortParsing(); }

void ParseAndQuery(const std::uint8_t* data, std::size_t size, std::uint32_t options, std::uint32_t writeOptions,
                   int depth) {
    CExtensibleMarkupLanguageDocument document;
    document.SetParseOptions(options);
    // With parse option 0x04 the Abort callback, registered under "b", stops parsing from inside.
    if (options & 0x04) document.AddCallback("b", Abort, nullptr);
    CDataParser input;
    if (!input.Initialize(data, size)) return;
    const bool parsed = document.Parse(input);
    std::string name, message;
    CParsePosition begin, current;
    document.GetError(name, begin, current, message);
    // A failed parse must leave a message and a successful one must not; otherwise the process
    // traps.
    if (parsed != message.empty()) __builtin_trap();  // a result without its record
    if (!parsed) return;

    CExtensibleMarkupLanguageElement* root = document.GetRoot();
    (void)root->GetTotalNumberOfChildren();
    if (CExtensibleMarkupLanguageElement* found = document.FindElement("a(0).b")) {
        std::string text;
        std::int32_t number = 0;
        found->GetAttribute("x", text);
        found->GetAttribute("x", number);
    }
    std::size_t position = 0;
    CExtensibleMarkupLanguageElement* child = nullptr;
    root->GetFirstChildPosition(position);
    while (root->GetNextChild(position, child)) (void)child->GetTextValue();

    // Indented output of a deep tree is quadratic by nature; large inputs
    // get line breaks without spaces.
    document.SetIndentation((options & 0x01) != 0, 0, size < 65536 ? 1 : 0);
    document.SetWriteOptions(writeOptions);
    std::string output;
    document.Write(output);
    if (depth == 0 && !output.empty())
        ParseAndQuery(reinterpret_cast<const std::uint8_t*>(output.data()), output.size(), options, 0x82, 1);
}

}  // namespace

void TervaxXmlFuzzOne(const std::uint8_t* data, std::size_t size) {
    // The parse options are all 8 bits; the write forms each get a turn.
    static const std::uint32_t kWrite[] = {0x82, 0x80, 0x04, 0x0C, 0x10, 0x18, 0x20, 0x40, 0x100, 0x00};
    // Steps of 0x11 give sixteen values from 0 to 0xFF; indices 0 to 15 modulo 10 reuse the first
    // six write forms.
    for (std::uint32_t options = 0; options <= 0xFF; options += 0x11) {
        ParseAndQuery(data, size, options, kWrite[(options / 0x11) % 10], 0);
    }
    ParseAndQuery(data, size, 0xFB, 0x82, 0);
}
