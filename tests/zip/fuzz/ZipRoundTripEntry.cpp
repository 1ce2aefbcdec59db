/*
 * Builds an archive in memory from fuzzer input and checks that reading it back yields exactly
 * what was written. A Plan hands out input bytes in order. The archive options, level and smart
 * flags come first. After them, each entry draws an action byte, a name and its contents. While
 * writing, a vector of expected names and contents is kept beside the archive and is replaced or
 * appended in step with it. The read phase then compares entry count, names, sizes and extracted
 * contents against that vector, and Mismatch ends the process on the first difference.
 */
#include "zip/fuzz/ZipRoundTripEntry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zip/ZipArchive.h"

namespace {

// Takes bytes off the front of the input; zeros once it is used up.
class Plan {
public:
    Plan(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_pos >= m_size; }
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::string Bytes(std::size_t n)
    {
        // Clamps n to what is left; the inner min keeps the subtraction from wrapping once the
        // position reaches the end. E.g. size 10, position 8, n 5 yields 2 bytes.
        n = std::min(n, m_size - std::min(m_pos, m_size));
        std::string out(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

struct Entry {
    std::string name;
    std::string data;
};

// Aborts instead of returning so the fuzzer records the input as a crash; the message names the
// failed check and the entry index.
[[noreturn]] void Mismatch(const char* what, std::size_t index)
{
    std::fprintf(stderr, "round trip: %s differs at entry %zu\n", what, index);
    std::abort();
}

std::string NameFrom(Plan& plan, std::size_t index)
{
    // One length byte, then 0 to 47 name bytes, fewer if the input ends first.
    std::string name = plan.Bytes(plan.Byte() % 48);
    // Trailing '/' would make a folder; an empty name is filled in by the library.
    for (char& c : name)
        if (c == '\0')
            c = '_';
    while (!name.empty() && name.back() == '/')
        name.back() = '_';
    // An empty name arises when the length byte is a multiple of 48 or the input has run out;
    // entry 3 then becomes "e3".
    return name.empty() ? "e" + std::to_string(index) : name;
}

std::string DataFrom(Plan& plan)
{
    // A short piece of the input, repeated: large contents from small inputs.
    const std::string piece = plan.Bytes(plan.Byte() % 64);
    // Each repeat byte adds 8 copies: byte 0 gives 1 copy, byte 255 gives 2041, so a 63-byte piece
    // can grow to 128583 bytes.
    const unsigned repeat = 1u + plan.Byte() * 8u;
    std::string data;
    if (!piece.empty())
        for (unsigned i = 0; i < repeat; ++i)
            data += piece;
    return data;
}

}  // namespace

int ZipRoundTripOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // Inputs over 1 MiB are skipped and count as a passing run.
    if (size > (1u << 20))
        return 0;
    Plan plan(bytes, size);
    const std::uint8_t options = plan.Byte();
    const bool forceZip64 = options & 1;
    const bool password = options & 2;
    const bool useAddFile = options & 4;
    // Level ranges from -1 to 9; smart flags keep only the low five bits, 0 to 31.
    const int level = plan.Byte() % 11 - 1;
    const int smart = plan.Byte() & 0x1F;

    std::vector<Entry> model;
    CZipMemFile mem;
    {
        CZipArchive zip;
        zip.SetForceZip64(forceZip64);
        zip.OpenArchive(mem, CZipArchive::zipCreate);
        if (password)
            zip.SetArchivePassword("fuzz-Pw");
        // Each pass consumes at least the action byte, so the loop ends with the input;
        // replacements do not grow the model, so only appends count toward the cap of 40.
        for (std::size_t i = 0; !plan.Done() && model.size() < 40; ++i) {
            const std::uint8_t action = plan.Byte();
            Entry e{NameFrom(plan, i), DataFrom(plan)};
            // A replacement needs an existing entry, so the first action is always an add even
            // when its low bit is set.
            const bool replace = (action & 1) && !model.empty();
            if (replace || useAddFile) {
                CZipMemFile source;
                if (!e.data.empty())
                    source.Write(e.data.data(), static_cast<std::uint32_t>(e.data.size()));
                CZipAddRequest request;
                request.m_pFile = &source;
                request.m_szFileNameInZip = e.name;
                request.m_iComprLevel = level;
                request.m_iSmartLevel = smart;
                // Buffer size is 1 to 12320, taken from the action's upper seven bits.
                request.m_nBufSize = 1 + (action >> 1) * 97u;
                if (replace) {
                    // The same upper bits pick the entry to replace, e.g. action 7 with 2 entries
                    // gives 3 % 2 = 1.
                    const std::size_t target = (action >> 1) % model.size();
                    request.m_iReplaceIndex = static_cast<int>(target);
                    // A compressed replacement goes through a temporary archive: in memory here.
                    request.m_iSmartLevel |= CZipArchive::zipsmCheckForEff | CZipArchive::zipsmMemoryFlag;
                    if (!zip.AddFile(request))
                        Mismatch("replacement refused", target);
                    // A replacement keeps index and count, so the model is overwritten in place,
                    // not appended.
                    model[target] = e;
                    continue;
                }
                if (!zip.AddFile(request))
                    Mismatch("add refused", model.size());
            } else {
                CZipFileHeader h;
                h.SetFileName(e.name);
                if (!zip.OpenEntryForWrite(h, level, nullptr, e.data.size()))
                    Mismatch("open for write refused", model.size());
                // Chunk sizes step by 31 from 1; the last write takes what remains, e.g. 100 bytes
                // in 32-byte chunks go as 32, 32, 32, 4.
                const std::size_t chunk = 1 + (action >> 1) * 31u;
                for (std::size_t at = 0; at < e.data.size(); at += chunk) {
                    const std::size_t n = std::min(chunk, e.data.size() - at);
                    zip.WriteEntry(e.data.data() + at, static_cast<std::uint32_t>(n));
                }
                zip.CloseEntryAfterWrite();
                // The library names an unnamed entry; keep the model in step.
                model.push_back(e);
                continue;
            }
            model.push_back(e);
        }
        // Closing writes the central directory that the read phase depends on.
        zip.CloseArchive();
    }

    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipOpenReadOnly);
    if (password)
        zip.SetArchivePassword("fuzz-Pw");
    // Checked first so the indexed loop below cannot run past the archive's entries.
    if (zip.GetEntryCount() != static_cast<int>(model.size()))
        Mismatch("entry count", model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        CZipFileHeader h;
        zip.GetEntryInfo(h, static_cast<int>(i));
        if (h.GetFileName() != model[i].name)
            Mismatch("name", i);
        if (h.m_uUncomprSize != model[i].data.size())
            Mismatch("size", i);
        CZipMemFile out;
        zip.ExtractEntry(static_cast<int>(i), out, 4096);
        if (out.ToString() != model[i].data)
            Mismatch("contents", i);
    }
    zip.CloseArchive();
    return 0;
}
