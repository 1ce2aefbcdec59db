#pragma once
// The entity table of a document: (reference, replacement text) pairs kept
// sorted by reference and searched with exact byte comparison. A reference
// carries its delimiters ("&amp;"). A new table holds the five predefined
// entities.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CExtensibleMarkupLanguageEntities {
public:
    // Production numbers reported when a reference cannot be resolved.
    static constexpr std::uint32_t kRuleCharacterReference = 66;
    static constexpr std::uint32_t kRuleEntityReference = 68;

    CExtensibleMarkupLanguageEntities();
    virtual ~CExtensibleMarkupLanguageEntities() = default;

    // Adds a pair. The reference must have the form "&name;" (or "%name;"
    // for a parameter entity). A reference
    // already present keeps its first replacement text (the first
    // declaration binds) and true is returned. False for a malformed
    // reference.
    bool Add(const std::string& reference, const std::string& text);

    // Resolves "&name;", "&#123;" or "&#x7B;". False when it cannot be
    // resolved; `ruleBroken` (optional) then says which production failed.
    bool Resolve(const std::string& reference, std::string& text,
                 std::uint32_t* ruleBroken = nullptr) const;

    // Replaces every resolvable reference in `text` (from an "&" to the next
    // ";"). Returns false, leaving `text` alone, when one cannot be resolved.
    bool ResolveAll(std::string& text) const;

    bool IsPredefined(const std::string& reference) const;
    bool Contains(const std::string& reference) const;

    std::size_t GetSize() const { return m_Entries.size(); }
    bool Enumerate(std::size_t index, std::string& reference, std::string& text) const;

    void Empty();           // no entries at all
    void AddDefaults();     // the five predefined entities

private:
    std::vector<std::pair<std::string, std::string>> m_Entries;  // sorted by first
};
