/*
 * Keeps the entity table as a vector of (reference, replacement) pairs sorted by reference, which
 * Add maintains by inserting at the lower_bound position and which Contains and Resolve rely on
 * for binary search. Resolve handles character references ("&#65;", "&#x41;") by computing the
 * code directly and other references by table lookup; ResolveAll applies Resolve to each "&...;"
 * run in a string. A new table is filled with the five predefined entities.
 */
#include "xml/CExtensibleMarkupLanguageEntities.h"

#include <algorithm>

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const std::pair<const char*, const char*> kPredefined[] = {
    {"&amp;", "&"}, {"&apos;", "'"}, {"&gt;", ">"}, {"&lt;", "<"}, {"&quot;", "\""},
};

}  // namespace

CExtensibleMarkupLanguageEntities::CExtensibleMarkupLanguageEntities() { AddDefaults(); }

void CExtensibleMarkupLanguageEntities::Empty() { m_Entries.clear(); }

void CExtensibleMarkupLanguageEntities::AddDefaults() {
    for (const auto& [reference, text] : kPredefined) Add(reference, text);
}

bool CExtensibleMarkupLanguageEntities::IsPredefined(const std::string& reference) const {
    return std::any_of(std::begin(kPredefined), std::end(kPredefined),
                       [&](const auto& entry) { return reference == entry.first; });
}

bool CExtensibleMarkupLanguageEntities::Contains(const std::string& reference) const {
    // The binary search is only correct because Add keeps m_Entries sorted by reference.
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), reference,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    return it != m_Entries.end() && it->first == reference;
}

bool CExtensibleMarkupLanguageEntities::Add(const std::string& reference, const std::string& text) {
    // "&name;" for general entities, "%name;" for parameter entities.
    if (reference.size() < 3 || (reference.front() != '&' && reference.front() != '%') || reference.back() != ';')
        return false;
    // Rejects any delimiter inside the name: "&a&b;" finds '&' at 2 instead of the final ';' at 4,
    // so it is refused.
    if (reference.find_first_of("&%;", 1) != reference.size() - 1) return false;
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), reference,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    // A duplicate still reports success, so a redeclaration is silently ignored instead of
    // replacing the text.
    if (it != m_Entries.end() && it->first == reference) return true;  // the first declaration binds
    m_Entries.insert(it, {reference, text});
    return true;
}

bool CExtensibleMarkupLanguageEntities::Resolve(const std::string& reference, std::string& text,
                                                std::uint32_t* ruleBroken) const {
    auto fail = [&](std::uint32_t rule) {
        if (ruleBroken) *ruleBroken = rule;
        return false;
    };
    if (reference.size() < 3 || (reference.front() != '&' && reference.front() != '%') || reference.back() != ';')
        return fail(kRuleEntityReference);
    // Only the '&' form is a character reference; "%#..." falls through to the table lookup.
    if (reference.front() == '&' && reference[1] == '#') {
        std::string digits = reference.substr(2, reference.size() - 3);
        std::uint64_t code = 0;
        if (!digits.empty() && digits[0] == 'x') {
            std::size_t i = 1;
            while (i < digits.size() && digits[i] == '0') ++i;  // leading zeros do not count
            // Refuses "&#x;" with no hex digits; "&#x00;" passes, since the zeros are skipped and
            // `code` stays 0.
            if (digits.size() == 1) return fail(kRuleCharacterReference);
            std::size_t used = 0;
            for (; i < digits.size(); ++i) {
                int v = HexValue(digits[i]);
                if (v < 0) return fail(kRuleCharacterReference);
                // At most 11 significant hex digits (44 bits) are accumulated, so `code` cannot
                // overflow however long the input is.
                if (used < 11) code = code * 16 + static_cast<std::uint64_t>(v);
                ++used;
            }
        } else {
            if (digits.empty()) return fail(kRuleCharacterReference);
            for (char c : digits) {
                if (!IsDecimalDigit(c)) return fail(kRuleCharacterReference);
                // The mask keeps the running value within 32 bits each step, so long decimal
                // strings wrap instead of overflowing.
                code = (code * 10 + static_cast<std::uint64_t>(c - '0')) & 0xFFFFFFFFu;
            }
        }
        // Only the low 8 bits become the single character, e.g. "&#65;" and "&#x41;" both give the
        // one byte 65.
        text.assign(1, static_cast<char>(code & 0xFF));
        return true;
    }
    auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), reference,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    if (it == m_Entries.end() || it->first != reference) return fail(kRuleEntityReference);
    text = it->second;
    return true;
}

bool CExtensibleMarkupLanguageEntities::ResolveAll(std::string& text) const {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t amp = text.find('&', i);
        if (amp == std::string::npos) break;
        std::size_t semi = text.find(';', amp);
        if (semi == std::string::npos) return false;
        std::string replacement;
        // Failing here returns before `text` is assigned, so the caller's string is left exactly
        // as it was.
        if (!Resolve(text.substr(amp, semi - amp + 1), replacement)) return false;
        result.append(text, i, amp - i);
        result += replacement;
        i = semi + 1;
    }
    // Appends the tail after the last reference, or the whole string when it has no '&'.
    result.append(text, i, std::string::npos);
    text = std::move(result);
    return true;
}

bool CExtensibleMarkupLanguageEntities::Enumerate(std::size_t index, std::string& reference,
                                                  std::string& text) const {
    if (index >= m_Entries.size()) return false;
    reference = m_Entries[index].first;
    text = m_Entries[index].second;
    return true;
}
