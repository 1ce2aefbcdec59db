/*
 * Builds a seven-entry archive in memory: a directory, three copies of one generated text at
 * levels 6, 1 and 9, a level-0 binary holding NUL and 0xFF bytes, an empty file and a file with a
 * UTF-8 name. Each header gets Unix compatibility, fixed attributes, one packed date and a time
 * whose minute field counts up per entry. The archive comment is set before CloseArchive, and the
 * memory file's bytes are returned.
 */
#include "zip/ClassicFixture.h"

#include "zip/ZipArchive.h"

namespace ziptest {

std::string BuildClassicArchive()
{
    struct Item {
        const char* name;
        std::uint32_t attributes;
        int level;
        std::string data;
    };
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + " of a compressible text\n";
    const Item items[] = {
        {"folder/", 0x41ED0010u, 0, {}},
        {"folder/text.txt", 0x81A40020u, 6, text},
        {"folder/fast.txt", 0x81A40020u, 1, text.substr(0, 3000)},
        {"folder/best.txt", 0x81A40020u, 9, text.substr(0, 5000)},
        {"folder/stored.bin", 0x81ED0020u, 0, std::string("\x00\x01\x02\xff stored bytes", 18)},
        {"folder/empty", 0x81A40020u, 6, {}},
        {"folder/gr\xc3\xbc\xc3\x9f" "e.txt", 0x81800021u, 6, "non-ASCII name"},
    };
    CZipMemFile mem;
    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipCreate);
    std::uint16_t minute = 0;
    for (const Item& item : items) {
        CZipFileHeader h;
        h.SetFileName(item.name);
        h.SetSystemCompatibility(CZipFileHeader::sysUnix);
        h.SetNativeAttributes(item.attributes);
        // Packed as year since 1980 from bit 9 up, month in bits 5 to 8, day in bits 0 to 4.
        h.m_uModDate = static_cast<std::uint16_t>(((2024 - 1980) << 9) | (5 << 5) | 17);
        h.m_uModTime = static_cast<std::uint16_t>((13 << 11) | (minute++ << 5) | 7);
        zip.OpenEntryForWrite(h, item.level);
        // Empty entries are opened and closed with no WriteEntry call.
        if (!item.data.empty())
            zip.WriteEntry(item.data.data(), static_cast<std::uint32_t>(item.data.size()));
        zip.CloseEntryAfterWrite();
    }
    zip.SetGlobalComment("fixed archive");
    zip.CloseArchive();
    return mem.ToString();
}

}  // namespace ziptest
