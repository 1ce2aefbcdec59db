// tervax-xml parse FILE [--options HEX] [--write-options HEX]
// tervax-xml find FILE PATH [ATTRIBUTE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "xml/Xml.h"

namespace {

// Exit code 2 marks a usage error, kept apart from 1 for a failed read, parse or lookup.
int Usage() {
    std::cerr << "usage: tervax-xml parse FILE [--options HEX] [--write-options HEX]\n"
                 "       tervax-xml find FILE PATH [ATTRIBUTE]\n";
    return 2;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // Reads raw bytes to end of file; only a stream fault counts as failure.
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Accepts only text that strtoul consumes entirely as base 16, e.g. "1F" gives 31 while "1G" is
// refused; the upper bound matters where unsigned long has 64 bits.
bool ParseHex(const std::string& text, std::uint32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0' || number > 0xFFFFFFFFul) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

// Loads and parses; prints the error record and returns false on failure.
bool Load(const std::string& path, CExtensibleMarkupLanguageDocument& document) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        std::cerr << "error: cannot read " << path << "\n";
        return false;
    }
    CDataParser input;
    // An empty file cannot be attached; the parse then reports it is too short.
    input.Initialize(bytes);
    if (!document.Parse(input)) {
        const CExtensibleMarkupLanguageError& error = document.GetError();
        std::cout << "error: " << error.m_Message << "\n"
                  << "at line " << error.m_Current.m_Line << ", column " << error.m_Current.m_Column << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return Usage();
    CExtensibleMarkupLanguageDocument document;

    if (args[0] == "parse") {
        // Starts from the document's current parse options, so --options replaces them as a whole
        // rather than adding bits.
        std::uint32_t options = document.GetParseOptions();
        std::uint32_t writeOptions = CExtensibleMarkupLanguageDocument::writeDefaultOptions;
        // Options come as name and value pairs after FILE. A name without a value, an unknown name
        // or bad hex is a usage error, and a repeated name keeps its last value.
        for (std::size_t i = 2; i < args.size(); i += 2) {
            if (i + 1 >= args.size()) return Usage();
            std::uint32_t* target = args[i] == "--options"         ? &options
                                    : args[i] == "--write-options" ? &writeOptions
                                                                   : nullptr;
            if (target == nullptr || !ParseHex(args[i + 1], *target)) return Usage();
        }
        // Parse options must be in place before Load, which parses; write options are applied
        // afterwards, just before Write.
        document.SetParseOptions(options);
        if (!Load(args[1], document)) return 1;
        document.SetWriteOptions(writeOptions);
        std::string output;
        document.Write(output);
        std::fwrite(output.data(), 1, output.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    if (args[0] == "find") {
        // find takes FILE and PATH plus an optional attribute name, so it needs three or four
        // arguments.
        if (args.size() < 3 || args.size() > 4) return Usage();
        if (!Load(args[1], document)) return 1;
        const CExtensibleMarkupLanguageElement* element = document.FindElement(args[2]);
        // A missing element or attribute exits with 1 and prints nothing.
        if (element == nullptr) return 1;
        if (args.size() == 3) {
            std::cout << element->GetName() << "\n";
            return 0;
        }
        std::string value;
        if (!element->GetAttribute(args[3], value)) return 1;
        std::cout << value << "\n";
        return 0;
    }
    return Usage();
}
