/*
 * Feeds fuzzer bytes to the archive reader from memory, once with an empty password and once with
 * "pw". Each entry's header accessors are touched, the entry is read through, and small entries
 * are also extracted into a memory file. CZipException is caught around each risky call, so any
 * other exception, crash or hang is what the fuzzer reports.
 */
#include "zip/fuzz/ZipFuzzEntry.h"

#include <string>

#include "zip/ZipArchive.h"

int ZipFuzzOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs over 16 MiB are skipped; every accepted size also fits the 32-bit length the memory
    // file takes.
    if (size > (1u << 24))
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const char* password : {"", "pw"}) {
        // A fresh memory file and archive for each pass, so no state from the first pass carries
        // into the second.
        CZipMemFile mem(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CZipArchive zip;
        try {
            zip.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
        } catch (const CZipException&) {
            // The password is set only after opening, so an input that fails to open would fail
            // the same way on the second pass.
            return 0;
        }
        zip.SetArchivePassword(password);
        zip.FindEntry("a", false);
        for (int i = 0; i < zip.GetEntryCount(); ++i) {
            CZipFileHeader h;
            zip.GetEntryInfo(h, i);
            (void)h.GetFileName();
            (void)h.GetTime();
            (void)h.IsFolder();
            try {
                (void)h.GetNativeAttributes();
            } catch (const CZipException&) {
            }
            // Every entry is read through (decrypt, inflate, CRC); small
            // ones are also extracted to memory, so memory stays bounded.
            try {
                zip.TestEntry(i, 4096);
            } catch (const CZipException&) {
            }
            // Only entries stating under 1 MiB are extracted, which bounds the memory an output
            // file can use.
            if (h.m_uUncomprSize < (1u << 20)) {
                CZipMemFile out;
                try {
                    zip.ExtractEntry(i, out, 4096);
                } catch (const CZipException&) {
                }
            }
        }
        zip.CloseArchive();
    }
    return 0;
}
