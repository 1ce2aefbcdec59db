/*
 * Holds one attribute of an element as a name and a value in byte text. The constructor moves its
 * strings in, and copies are member-wise.
 */
#pragma once
// One attribute of an element: a name and a value, both byte text.
#include <string>

class CExtensibleMarkupLanguageAttribute {
public:
    CExtensibleMarkupLanguageAttribute() = default;
    CExtensibleMarkupLanguageAttribute(std::string name, std::string value)
        : m_Name(std::move(name)), m_Value(std::move(value)) {}
    virtual ~CExtensibleMarkupLanguageAttribute() = default;

    CExtensibleMarkupLanguageAttribute(const CExtensibleMarkupLanguageAttribute&) = default;
    CExtensibleMarkupLanguageAttribute& operator=(const CExtensibleMarkupLanguageAttribute&) = default;

    const std::string& GetName() const { return m_Name; }
    const std::string& GetValue() const { return m_Value; }
    void SetName(std::string name) { m_Name = std::move(name); }
    void SetValue(std::string value) { m_Value = std::move(value); }

    // The fields are public, and the writer reads them directly. For an empty name it writes no
    // blank and no name, only the equals sign and the quoted value.
    std::string m_Name;
    std::string m_Value;
};
