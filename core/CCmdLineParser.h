#pragma once
// Splits a command line into "-key:value" / "/key" switches. The whole line
// is scanned, program path included; keys are folded to lower case unless the
// parser is case-sensitive, values keep their case, and when a key occurs
// twice the first occurrence wins.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CCmdLineParser {
public:
    explicit CCmdLineParser(const std::string& commandLine, bool caseSensitive = false);
    virtual ~CCmdLineParser() = default;

    bool HasKey(const std::string& key) const;
    // The value of the key (possibly empty); nullopt when the key is absent.
    std::optional<std::string> GetValue(const std::string& key) const;
    // Every value of the key, in the order they occur (a selection of files
    // comes as one "-path:" per file).
    std::vector<std::string> GetValues(const std::string& key) const;

    const std::string& GetCommandLine() const { return m_commandLine; }
    const std::map<std::string, std::string>& GetKeys() const { return m_keys; }

private:
    void Parse();
    std::string Fold(const std::string& key) const;
    void Add(const std::string& key, const std::string& value);

    std::string m_commandLine;
    bool m_caseSensitive;
    std::map<std::string, std::string> m_keys;
    std::vector<std::pair<std::string, std::string>> m_all;  // folded key, value, in order
};
