// Serialisation of a document: the declaration, the nodes by type, and the
// character form chosen by the write options.
#include <string_view>
#include <vector>

#include "xml/CExtensibleMarkupLanguageDocument.h"

namespace {

using Element = CExtensibleMarkupLanguageElement;
using Document = CExtensibleMarkupLanguageDocument;

enum class Form { None, Bit8, Bit16, Bit32, Bit32Order2143, Bit32Order3412, CodePage };

Form EffectiveForm(std::uint32_t options) {
    if (options & Document::writeAscii) return Form::Bit8;
    if (options & Document::writeUCS2) return Form::Bit16;
    if (options & Document::writeUCS4) return Form::Bit32;
    if (options & Document::writeUCS4Order2143) return Form::Bit32Order2143;
    if (options & Document::writeUCS4Order3412) return Form::Bit32Order3412;
    if (options & Document::writeCodePage) return Form::CodePage;
    return Form::None;
}

class Output {
public:
    Output(std::string& buffer, std::uint32_t options, std::uint32_t codePage)
        : m_Buffer(buffer), m_Form(EffectiveForm(options)), m_BigEndian(options & Document::writeBigEndian),
          m_CodePage(codePage) {}

    Form GetForm() const { return m_Form; }
    bool IsEmpty() const { return m_Buffer.empty(); }
    void Raw(std::string_view bytes) { m_Buffer.append(bytes); }

    void Put(std::string_view text) {
        if (m_Form == Form::Bit8) {
            m_Buffer.append(text);
            return;
        }
        for (char c : text) PutCharacter(static_cast<unsigned char>(c));
    }

private:
    void PutCharacter(std::uint32_t c) {
        auto byte = [&](std::uint32_t i) { m_Buffer.push_back(static_cast<char>((c >> (8 * i)) & 0xFF)); };
        switch (m_Form) {
        case Form::None:
        case Form::Bit8: break;
        case Form::Bit16:
            if (m_BigEndian) { byte(1); byte(0); } else { byte(0); byte(1); }
            break;
        case Form::Bit32:
            if (m_BigEndian) { byte(3); byte(2); byte(1); byte(0); } else { byte(0); byte(1); byte(2); byte(3); }
            break;
        case Form::Bit32Order2143: byte(2); byte(3); byte(0); byte(1); break;
        case Form::Bit32Order3412: byte(1); byte(0); byte(3); byte(2); break;
        case Form::CodePage: PutConverted(c); break;
        }
    }

    void PutConverted(std::uint32_t c) {
        switch (m_CodePage) {
        case Document::kCodePageLatin1: m_Buffer.push_back(static_cast<char>(c)); break;
        case Document::kCodePageAscii:
            if (c < 0x80) m_Buffer.push_back(static_cast<char>(c));  // others do not convert
            break;
        default:  // UTF-8, which is also the system's code page here
            if (c < 0x80) {
                m_Buffer.push_back(static_cast<char>(c));
            } else {
                m_Buffer.push_back(static_cast<char>(0xC0 | (c >> 6)));
                m_Buffer.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }

    std::string& m_Buffer;
    Form m_Form;
    bool m_BigEndian;
    std::uint32_t m_CodePage;
};

class Writer {
public:
    Writer(const Document& document, std::string& buffer)
        : m_Document(document), m_Out(buffer, document.GetWriteOptions(), document.GetCodePage()) {
        std::int32_t level = 0;
        std::int32_t step = 0;
        document.GetIndentation(m_Indent, level, step);
        m_Level = level;
        m_Step = step;
    }

    void Run() {
        const Element* root = m_Document.GetRoot();
        if (root == nullptr) return;
        if (m_Document.GetWriteOptions() & Document::writeOmitDeclaration) {
            for (std::size_t i = 0; i < root->GetNumberOfChildren(); ++i) WriteTree(root->GetChild(i));
            return;
        }
        // A byte-order mark only in front of 16-bit text: it would be
        // misread in front of any other form.
        if (m_Out.GetForm() == Form::Bit16)
            m_Out.Raw((m_Document.GetWriteOptions() & Document::writeBigEndian) ? "\xFE\xFF" : "\xFF\xFE");
        WriteTree(root);
    }

private:
    struct Frame {
        const Element* node;
        std::size_t next;  // the next child to write
    };

    // Writes a node and everything below it with an explicit stack, so that
    // deep trees do not exhaust the call stack.
    void WriteTree(const Element* top) {
        std::vector<Frame> stack;
        Open(top, stack);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.node->GetNumberOfChildren()) {
                const Element* child = frame.node->GetChild(frame.next++);
                Open(child, stack);
                continue;
            }
            const Element* node = frame.node;
            stack.pop_back();
            Close(node);
        }
    }

    bool WritesChildren(const Element* node) const {
        // An element written in the short empty form has nothing inside; one
        // that has gained content since it was read is written in full so
        // that nothing is lost.
        if (node->GetType() == Element::typeElement)
            return !(node->IsEmptyElement() && node->GetNumberOfChildren() == 0 && node->GetText().empty());
        return (node->IsRoot() && node->GetType() == Element::typeProcessingInstruction) ||
               node->GetType() == Element::typeMetaData;
    }

    void Open(const Element* node, std::vector<Frame>& stack) {
        switch (node->GetType()) {
        case Element::typeProcessingInstruction:
            if (node->IsRoot()) {
                WriteDeclaration();
            } else {
                m_Out.Put("<?");
                m_Out.Put(node->GetText());
                m_Out.Put("?>");
            }
            break;
        case Element::typeComment:
            m_Out.Put("<!--");
            m_Out.Put(node->GetText());
            m_Out.Put("-->");
            break;
        case Element::typeCDATASection: WriteCData(node->GetText()); break;
        case Element::typeElement: OpenElement(node); break;
        case Element::typeTextSegment: m_Out.Put(node->GetText()); break;
        case Element::typeMetaData:
            m_Out.Put("<!");
            // A parsed declaration keeps its keyword in the text and has no
            // name: a blank after "<!" would make it unreadable.
            if (!node->GetName().empty()) {
                m_Out.Put(node->GetName());
                m_Out.Put(" ");
            }
            m_Out.Put(node->GetText());
            if (!IsDoctype(node)) m_Out.Put(">");
            else if (node->GetNumberOfChildren() > 0 && !node->GetText().ends_with('[')) m_Out.Put(" [");
            break;
        default: break;
        }
        if (WritesChildren(node)) stack.push_back(Frame{node, 0});
        else Finish(node);
    }

    // Called after the children of a node that has them.
    void Close(const Element* node) {
        if (node->GetType() == Element::typeElement) {
            if (m_Indent && HasStructuredContent(node)) LineBreak();
            m_Out.Put("</");
            m_Out.Put(node->GetName());
            m_Out.Put(">");
            if (m_Indent) m_Level -= m_Step;
        } else if (node->GetType() == Element::typeMetaData && IsDoctype(node)) {
            CloseDoctype(node);
        }
    }

    // An opened internal subset is always closed, even an empty one, so
    // that the output reads back.
    void CloseDoctype(const Element* node) {
        if (node->GetNumberOfChildren() > 0 || node->GetText().ends_with('[')) m_Out.Put("]");
        m_Out.Put(">");
    }

    // Called for a node that has no children to write.
    void Finish(const Element* node) {
        if (node->GetType() == Element::typeElement) {
            if (m_Indent) m_Level -= m_Step;
        } else if (node->GetType() == Element::typeMetaData && IsDoctype(node)) {
            CloseDoctype(node);
        }
    }

    static bool IsDoctype(const Element* node) { return node->GetText().starts_with("DOCTYPE"); }

    static bool HasStructuredContent(const Element* node) {
        const std::size_t count = node->GetNumberOfChildren();
        if (count == 0) return false;
        return !(count == 1 && node->GetChild(0)->GetType() == Element::typeTextSegment);
    }

    void LineBreak() {
        m_Out.Put("\r\n");
        if (m_Level > 0) m_Out.Put(std::string(static_cast<std::size_t>(m_Level), ' '));
    }

    void OpenElement(const Element* node) {
        if (m_Indent) {
            // One level deeper than the parent. The first element of an
            // empty buffer gets no line break and stays at the parent's
            // level, so that what it holds is indented one step.
            m_Level += m_Step;
            if (m_Out.IsEmpty()) m_Level -= m_Step;
            else LineBreak();
        }
        m_Out.Put("<");
        m_Out.Put(node->GetName());
        std::size_t position = 0;
        CExtensibleMarkupLanguageAttribute* attribute = nullptr;
        node->GetFirstAttributePosition(position);
        while (node->GetNextAttribute(position, attribute)) {
            if (!attribute->m_Name.empty()) {
                m_Out.Put(" ");
                m_Out.Put(attribute->m_Name);
            }
            const std::string& value = attribute->m_Value;
            const bool hasDouble = value.find('"') != std::string::npos;
            const bool hasSingle = value.find('\'') != std::string::npos;
            if (hasDouble && hasSingle) {
                // No quote character can delimit this value as it stands.
                // The ampersands are escaped too: a reader resolves all
                // references of a value or none, so one stray '&' would
                // otherwise leave "&quot;" in what it reads back.
                std::string escaped;
                for (char c : value) {
                    if (c == '"') escaped += "&quot;";
                    else if (c == '&') escaped += "&amp;";
                    else escaped += c;
                }
                m_Out.Put("=\"");
                m_Out.Put(escaped);
                m_Out.Put("\"");
            } else {
                const char* quote = hasDouble ? "'" : "\"";
                m_Out.Put("=");
                m_Out.Put(quote);
                m_Out.Put(value);
                m_Out.Put(quote);
            }
        }
        if (!WritesChildren(node)) {
            m_Out.Put("/>");
            return;
        }
        m_Out.Put(">");
        m_Out.Put(node->GetText());
    }

    // A "]]>" inside the text would end the section early: the section is
    // split there into two, which read back as the same characters.
    void WriteCData(const std::string& text) {
        m_Out.Put("<![CDATA[");
        std::size_t from = 0;
        for (std::size_t at = text.find("]]>"); at != std::string::npos; at = text.find("]]>", at + 1)) {
            m_Out.Put(std::string_view(text).substr(from, at + 2 - from));
            m_Out.Put("]]><![CDATA[");
            from = at + 2;
        }
        m_Out.Put(std::string_view(text).substr(from));
        m_Out.Put("]]>");
    }

    void WriteDeclaration() {
        m_Out.Put("<?xml version=\"");
        m_Out.Put(m_Document.GetVersion().empty() ? std::string("1.0") : m_Document.GetVersion());
        m_Out.Put("\"");
        const std::string encoding = m_Out.GetForm() == Form::Bit16 ? std::string("UTF-16") : m_Document.GetEncoding();
        if (!encoding.empty()) {
            m_Out.Put(" encoding=\"");
            m_Out.Put(encoding);
            m_Out.Put("\"");
        }
        m_Out.Put(m_Document.GetStandalone() ? " standalone=\"yes\"" : " standalone=\"no\"");
        m_Out.Put("?>");
    }

    const Document& m_Document;
    Output m_Out;
    bool m_Indent = false;
    std::int64_t m_Level = 0;  // wide enough that no step can overflow it
    std::int64_t m_Step = 0;
};

}  // namespace

void CExtensibleMarkupLanguageDocument::Write(std::string& buffer) const {
    Writer writer(*this, buffer);
    writer.Run();
}
