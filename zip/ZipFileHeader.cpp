/*
 * Reads and writes ZIP local and central file headers, data descriptors and their extra blocks.
 * Parsing a central record fills the fields, replaces marker values with the values from the ZIP64
 * block, lifts the AES block into m_uAesVersion and m_uAesStrength, and keeps the other extra
 * blocks without those two. Writing rebuilds the ZIP64 and AES blocks from the fields. For a new
 * entry, PrepareForAdd resets the header, StoreLocalRecord writes the local header and records
 * where it landed, and PackCentralRecord or StoreCentralRecord writes the central record
 * afterwards. Names keep their raw bytes, with m_nameForm telling GetFileName how to convert them;
 * times and attributes convert between DOS, Unix and the program's form.
 */
#include "zip/ZipFileHeader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "platform/Utf8.h"
#include "zip/Zip64Field.h"
#include "zip/ZipAesCryptograph.h"
#include "zip/ZipBytes.h"
#include "zip/ZipException.h"
#include "zip/ZipExtraField.h"
#include "zip/ZipNameCodec.h"
#include "zip/ZipStorage.h"
#include "zip/ZipTimeFields.h"

using namespace ZipBytes;
using namespace ZipRecords;

namespace {

void AppendBuffer(std::string& out, const CZipAutoBuffer& buffer)
{
    if (buffer.GetSize())
        out.append(buffer.GetBuffer(), buffer.GetSize());
}

}  // namespace

// A name given here is already in the program's form, so m_nameForm is cleared and no code page or
// separator conversion happens when it is read back. A pure ASCII name gets no UTF-8 flag, since
// it reads the same either way.
void CZipFileHeader::SetFileName(const std::string& name)
{
    m_nameForm = 0;
    m_pszFileName.Assign(name.data(), static_cast<std::uint32_t>(name.size()));
    // The flag promises UTF-8: a name that is not (Latin-1 bytes, a stray
    // 0xff) goes as its raw bytes without it, or peers refuse the archive.
    if (!ZipNameCodec::IsAscii(name) && platform::IsValidUtf8(name))
        m_uFlag |= flagUtf8;
    else
        m_uFlag = static_cast<std::uint16_t>(m_uFlag & ~flagUtf8);
}

void CZipFileHeader::SetRawFileName(const std::string& raw)
{
    m_pszFileName.Assign(raw.data(), static_cast<std::uint32_t>(raw.size()));
    m_nameForm = 0;
    // An entry made on DOS without the UTF-8 flag and with non-ASCII bytes is marked as code page
    // 437, so GetFileName converts it to UTF-8.
    if (!(m_uFlag & flagUtf8) && GetSystemCompatibility() == sysDos && !ZipNameCodec::IsAscii(raw))
        m_nameForm |= nameCp437;
    // Archives made on MS-DOS/Windows may use '\' as the separator.
    if (GetSystemCompatibility() == sysDos)
        m_nameForm |= nameBackslashes;
}

std::string CZipFileHeader::GetFileName() const
{
    std::string name = m_pszFileName.ToString();
    // The code page is converted before separators are replaced; 437 maps '\' to itself, so the
    // order does not change the result.
    if (m_nameForm & nameCp437)
        name = ZipNameCodec::Cp437ToUtf8(name);
    if (m_nameForm & nameBackslashes)
        for (char& c : name)
            if (c == '\\')
                c = '/';
    return name;
}

bool CZipFileHeader::LoadCentralRecord(CZipStorage& storage, std::string& record)
{
    char buf[kCentralSize];
    // The volume is noted before reading, so a record that crosses into another volume can be
    // detected.
    const int volume = storage.m_iCurrentVolume;
    storage.Read(buf, kCentralSize, true);
    const std::uint16_t nameLen = Get16(buf + 28);
    const std::uint16_t extraLen = Get16(buf + 30);
    const std::uint16_t commentLen = Get16(buf + 32);
    std::string all(buf, kCentralSize);
    all.resize(kCentralSize + static_cast<std::size_t>(nameLen) + extraLen + commentLen);
    if (all.size() > kCentralSize)
        storage.Read(all.data() + kCentralSize, static_cast<std::uint32_t>(all.size() - kCentralSize), true);
    if (ParseCentralRecord(all.data(), static_cast<std::uint32_t>(all.size())) == 0)
        return false;
    record = std::move(all);
    // A record split across volumes is still parsed and handed back, but the call reports false.
    return storage.m_iCurrentVolume == volume;
}

std::uint32_t CZipFileHeader::ParseCentralRecord(const char* p, std::uint32_t size)
{
    if (size < kCentralSize)
        return 0;
    m_uSignature = Get32(p);
    if (m_uSignature != kCentralSignature)
        return 0;
    m_uVersionMadeBy = Get16(p + 4);
    m_uVersionNeeded = Get16(p + 6);
    m_uFlag = Get16(p + 8);
    m_uMethod = Get16(p + 10);
    m_uModTime = Get16(p + 12);
    m_uModDate = Get16(p + 14);
    m_uCrc32 = Get32(p + 16);
    m_uComprSize = Get32(p + 20);
    m_uUncomprSize = Get32(p + 24);
    const std::uint16_t nameLen = Get16(p + 28);
    const std::uint16_t extraLen = Get16(p + 30);
    const std::uint16_t commentLen = Get16(p + 32);
    m_uDiskStart = Get16(p + 34);
    m_uInternalAttr = Get16(p + 36);
    m_uExternalAttr = Get32(p + 38);
    m_uOffset = Get32(p + 42);
    // The total comes from the three 16-bit lengths; with a name of 10, extra of 20 and no
    // comment, it is kCentralSize + 30. A buffer shorter than that gives 0.
    const std::uint32_t total = kCentralSize + nameLen + extraLen + commentLen;
    if (total > size)
        return 0;
    const std::string_view extra(p + kCentralSize + nameLen, extraLen);
    Zip64Field::Present present;
    present.uncompressed = m_uUncomprSize == kMarker32;
    present.compressed = m_uComprSize == kMarker32;
    present.offset = m_uOffset == kMarker32;
    present.disk = m_uDiskStart == kMarker16;
    // Only size markers make the entry ZIP64; an offset or disk marker alone does not set
    // m_bZip64.
    m_bZip64 = present.uncompressed || present.compressed;
    if (present.Any()) {
        const auto data = ZipExtraField::Find(extra, Zip64Field::kTag);
        Zip64Field::Values values;
        // The record is rejected if markers appear with no ZIP64 block, the block cannot supply
        // every field the markers call for, or the disk number does not fit 16 bits.
        if (!data || !Zip64Field::Read(*data, present, values) || values.disk > kMarker16)
            return 0;
        if (present.uncompressed)
            m_uUncomprSize = values.uncompressed;
        if (present.compressed)
            m_uComprSize = values.compressed;
        if (present.offset)
            m_uOffset = values.offset;
        if (present.disk)
            m_uDiskStart = static_cast<std::uint16_t>(values.disk);
    }
    // Runs after the flag and version-made-by fields are read, since SetRawFileName decides the
    // name form from them.
    SetRawFileName(std::string(p + kCentralSize, nameLen));
    // The ZIP64 block is made again from the values whenever the record is written.
    const std::string others = ZipExtraField::Without(extra, Zip64Field::kTag);
    m_pExtraField.Assign(others.data(), static_cast<std::uint32_t>(others.size()));
    // Needs m_uMethod and the extra field already set, because the AES block replaces the method.
    TakeAesField();
    m_pszComment.Assign(p + kCentralSize + nameLen + extraLen, commentLen);
    return total;
}

void CZipFileHeader::PackCrcSizes(char* out) const
{
    // When the sizes need ZIP64, both 32-bit size fields carry the marker and the real values go
    // in the ZIP64 block.
    const bool zip64 = HasZip64Sizes();
    Put32(out, m_uCrc32);
    Put32(out + 4, zip64 ? kMarker32 : static_cast<std::uint32_t>(m_uComprSize));
    Put32(out + 8, zip64 ? kMarker32 : static_cast<std::uint32_t>(m_uUncomprSize));
}

std::uint32_t CZipFileHeader::LocalZip64SizesOffset() const
{
    // Where the ZIP64 sizes sit in the local header: past the fixed part and the name, plus 4
    // bytes for the block's tag and length. StoreLocalRecord places the ZIP64 block right after
    // the name, so the sizes can be patched here once known.
    return kLocalSize + m_pszFileName.GetSize() + 4;
}

void CZipFileHeader::PackZip64Sizes(char* out) const
{
    // The local ZIP64 block lists the uncompressed size first, the reverse of the descriptor's
    // order.
    Put64(out, m_uUncomprSize);
    Put64(out + 8, m_uComprSize);
}

std::uint32_t CZipFileHeader::DescriptorSize() const
{
    return HasZip64Sizes() ? kZip64DescriptorSize : kDescriptorSize;
}

void CZipFileHeader::PackDescriptor(char* out) const
{
    Put32(out, kDescriptorSignature);
    Put32(out + 4, m_uCrc32);
    if (HasZip64Sizes()) {
        Put64(out + 8, m_uComprSize);
        Put64(out + 16, m_uUncomprSize);
    } else {
        Put32(out + 8, static_cast<std::uint32_t>(m_uComprSize));
        Put32(out + 12, static_cast<std::uint32_t>(m_uUncomprSize));
    }
}

bool CZipFileHeader::MatchDescriptor(const char* in, bool zip64) const
{
    // `in` starts at the CRC, with no signature. Sizes sit at 4 and 12 in the ZIP64 form, and at 4
    // and 8 in the 32-bit form.
    if (Get32(in) != m_uCrc32)
        return false;
    if (zip64)
        return Get64(in + 4) == m_uComprSize && Get64(in + 12) == m_uUncomprSize;
    return Get32(in + 4) == m_uComprSize && Get32(in + 8) == m_uUncomprSize;
}

bool CZipFileHeader::MatchLocalRecord(CZipStorage& storage, CZipAutoBuffer& localExtra, bool& localZip64) const
{
    char buf[kLocalSize];
    storage.Read(buf, kLocalSize, true);
    if (Get32(buf) != kLocalSignature)
        return false;
    const std::uint16_t localFlags = Get16(buf + 6);
    // Only the low four flag bits must agree between the local and central header; higher bits
    // such as UTF-8 may differ.
    if ((localFlags & 0xF) != (m_uFlag & 0xF))
        return false;
    if (Get16(buf + 8) != GetStoredMethod() || (m_uMethod != 0 && m_uMethod != 8))
        return false;
    if (Get16(buf + 26) != m_pszFileName.GetSize())
        return false;
    const std::uint16_t extraLen = Get16(buf + 28);
    std::string rest(m_pszFileName.GetSize() + static_cast<std::size_t>(extraLen), '\0');
    const int volume = storage.m_iCurrentVolume;
    if (!rest.empty())
        storage.Read(rest.data(), static_cast<std::uint32_t>(rest.size()), true);
    // A local header split across volumes is rejected.
    if (volume != storage.m_iCurrentVolume)
        return false;
    const std::string_view extra = std::string_view(rest).substr(m_pszFileName.GetSize());
    localExtra.Assign(extra.data(), extraLen);
    const auto zip64 = ZipExtraField::Find(extra, Zip64Field::kTag);
    localZip64 = zip64.has_value();
    // With a data descriptor the local CRC and sizes need not be filled in, so they are not
    // compared.
    if (localFlags & flagDataDescr)
        return true;
    std::uint64_t compressed = Get32(buf + 18);
    std::uint64_t uncompressed = Get32(buf + 22);
    if (zip64) {
        Zip64Field::Present present;
        present.uncompressed = uncompressed == kMarker32;
        present.compressed = compressed == kMarker32;
        Zip64Field::Values values;
        if (!Zip64Field::Read(*zip64, present, values))
            return false;
        if (present.uncompressed)
            uncompressed = values.uncompressed;
        if (present.compressed)
            compressed = values.compressed;
    }
    return Get32(buf + 14) == m_uCrc32 && compressed == m_uComprSize && uncompressed == m_uUncomprSize;
}

std::uint32_t CZipFileHeader::GetLocalSize() const
{
    // The local ZIP64 block carries only the two sizes, never the offset or disk, matching
    // StoreLocalRecord.
    const Zip64Field::Present present{HasZip64Sizes(), HasZip64Sizes(), false, false};
    return kLocalSize + m_pszFileName.GetSize() + m_pExtraField.GetSize() + Zip64Field::BlockSize(present) +
           (IsAes() ? kAesExtraSize : 0);
}

std::uint32_t CZipFileHeader::GetCentralSize() const
{
    // The ZIP64 block is counted as CentralZip64Block builds it, so this size matches what
    // PackCentralRecord writes.
    return kCentralSize + m_pszFileName.GetSize() + static_cast<std::uint32_t>(CentralZip64Block().size()) +
           m_pExtraField.GetSize() + m_pszComment.GetSize() + (IsAes() ? kAesExtraSize : 0);
}

std::string CZipFileHeader::CentralZip64Block() const
{
    const Zip64Field::Present present{HasZip64Sizes(), HasZip64Sizes(), HasZip64Offset(), false};
    if (!present.Any())
        return {};
    return Zip64Field::Block(present, Zip64Field::Values{m_uUncomprSize, m_uComprSize, m_uOffset, 0});
}

void CZipFileHeader::StoreLocalRecord(CZipStorage& storage)
{
    // The version is decided before the header is written so that the local
    // and the central header state the same one.
    if (storage.GetPosition() >= kMarker32 || HasZip64Sizes()) {
        m_uVersionNeeded = std::max(m_uVersionNeeded, kVersionZip64);
        // Only the low byte (the version) is raised; the high byte, the system, is kept.
        m_uVersionMadeBy = static_cast<std::uint16_t>((m_uVersionMadeBy & 0xFF00) | std::max<std::uint16_t>(m_uVersionMadeBy & 0xFF, kVersionZip64));
    }
    std::string zip64;
    if (HasZip64Sizes())
        zip64 = Zip64Field::Block(Zip64Field::Present{true, true, false, false},
                                  Zip64Field::Values{m_uUncomprSize, m_uComprSize, 0, 0});
    const std::string aes = AesBlock();
    const std::uint32_t nameLen = m_pszFileName.GetSize();
    // The extra length covers the ZIP64 block, the kept extra blocks and the AES block, in the
    // order they are appended.
    const std::uint32_t extraLen = static_cast<std::uint32_t>(zip64.size() + aes.size()) + m_pExtraField.GetSize();
    std::string rec(kLocalSize, '\0');
    rec.reserve(kLocalSize + nameLen + extraLen);
    char* p = rec.data();
    Put32(p, kLocalSignature);
    Put16(p + 4, m_uVersionNeeded);
    Put16(p + 6, m_uFlag);
    Put16(p + 8, GetStoredMethod());
    Put16(p + 10, m_uModTime);
    Put16(p + 12, m_uModDate);
    PackCrcSizes(p + kLocalCrcOffset);
    Put16(p + 26, static_cast<std::uint16_t>(nameLen));
    Put16(p + 28, static_cast<std::uint16_t>(extraLen));
    AppendBuffer(rec, m_pszFileName);
    rec += zip64;
    AppendBuffer(rec, m_pExtraField);
    rec += aes;
    // The volume may change while the unit is written; the header starts
    // where it actually lands.
    storage.Write(rec.data(), static_cast<std::uint32_t>(rec.size()), true);
    // Other blocks were meant for the local header alone; the times and the
    // owner describe the entry in the central record too.
    const std::string extra = m_pExtraField.ToString();
    std::string central;
    for (const std::uint16_t tag : {ZipTimeFields::kNtfsTag, ZipTimeFields::kExtendedTag, ZipOwnerField::kTag})
        if (const auto data = ZipExtraField::Find(extra, tag))
            central += ZipExtraField::Block(tag, *data);
    // After this, only the time and owner blocks remain, in that order; every other block was
    // written to the local header only.
    m_pExtraField.Assign(central.data(), static_cast<std::uint32_t>(central.size()));
    m_uDiskStart = static_cast<std::uint16_t>(storage.m_iCurrentVolume);
    // The offset is derived after writing, as the position minus the record's length, so it points
    // where the header actually landed.
    m_uOffset = storage.GetPosition() - rec.size();
}

std::uint32_t CZipFileHeader::StoreCentralRecord(CZipStorage& storage) const
{
    const std::string rec = PackCentralRecord();
    storage.Write(rec.data(), static_cast<std::uint32_t>(rec.size()), true);
    return static_cast<std::uint32_t>(rec.size());
}

std::string CZipFileHeader::PackCentralRecord() const
{
    const std::string zip64 = CentralZip64Block();
    const std::string aes = AesBlock();
    const std::uint32_t nameLen = m_pszFileName.GetSize();
    const std::uint32_t extraLen = static_cast<std::uint32_t>(zip64.size() + aes.size()) + m_pExtraField.GetSize();
    const std::uint32_t commentLen = m_pszComment.GetSize();
    std::string rec(kCentralSize, '\0');
    rec.reserve(kCentralSize + nameLen + extraLen + commentLen);
    char* p = rec.data();
    Put32(p, kCentralSignature);
    Put16(p + 4, m_uVersionMadeBy);
    Put16(p + 6, m_uVersionNeeded);
    Put16(p + 8, m_uFlag);
    Put16(p + 10, GetStoredMethod());
    Put16(p + 12, m_uModTime);
    Put16(p + 14, m_uModDate);
    PackCrcSizes(p + 16);
    Put16(p + 28, static_cast<std::uint16_t>(nameLen));
    Put16(p + 30, static_cast<std::uint16_t>(extraLen));
    Put16(p + 32, static_cast<std::uint16_t>(commentLen));
    Put16(p + 34, m_uDiskStart);
    Put16(p + 36, m_uInternalAttr);
    Put32(p + 38, m_uExternalAttr);
    Put32(p + 42, HasZip64Offset() ? kMarker32 : static_cast<std::uint32_t>(m_uOffset));
    AppendBuffer(rec, m_pszFileName);
    rec += zip64;
    AppendBuffer(rec, m_pExtraField);
    rec += aes;
    AppendBuffer(rec, m_pszComment);
    return rec;
}

bool CZipFileHeader::PrepareForAdd(int level, bool spanned, bool encrypted)
{
    m_uSignature = kCentralSignature;
    m_uInternalAttr = 0;
    m_uVersionNeeded = IsFolder() ? kVersionFolder : kVersionDefault;
    m_uVersionMadeBy = static_cast<std::uint16_t>((m_uVersionMadeBy & 0xFF00) | kVersionDefault);
    m_bZip64 = false;
    m_uCrc32 = 0;
    m_uComprSize = 0;
    m_uUncomprSize = 0;
    // Level 0 forces stored. Any other method except stored becomes deflate, and stored stays
    // stored even at a nonzero level.
    if (level == 0)
        m_uMethod = 0;
    else if (m_uMethod != 0 && m_uMethod != 8)
        m_uMethod = 8;
    const std::uint16_t utf8 = m_uFlag & flagUtf8;
    m_uFlag = 0;
    if (m_uMethod == 8) {
        // The level chooses the deflate option bits in the flag; levels other than 1, 2, 8 and 9
        // leave them clear.
        switch (level) {
        case 1: m_uFlag = 6; break;
        case 2: m_uFlag = 4; break;
        case 8:
        case 9: m_uFlag = 2; break;
        default: break;
        }
    }
    m_uFlag |= utf8;
    if (spanned || encrypted)
        m_uFlag |= flagDataDescr;
    if (encrypted) {
        m_uFlag |= flagEncrypted;
        // What precedes the data: the traditional header, or the AES salt
        // and password check.
        m_uComprSize = IsAes() ? GetEncryptionOverhead() - CZipAesCryptograph::kAuthCodeSize : kEncryptionHeaderSize;
        if (IsAes())
            m_uVersionNeeded = std::max<std::uint16_t>(m_uVersionNeeded, 51);
    } else {
        m_uAesVersion = 0;
        m_uAesStrength = 0;
    }
    // Returns false when the name, the extra field with its AES block, or the comment exceeds a
    // 16-bit length. The header is changed either way.
    return m_pszFileName.GetSize() <= kMarker16 && m_pExtraField.GetSize() + (IsAes() ? kAesExtraSize : 0) <= kMarker16 &&
           m_pszComment.GetSize() <= kMarker16;
}

std::uint32_t CZipFileHeader::GetEncryptionOverhead() const
{
    if (!IsEncrypted())
        return 0;
    return IsAes() ? CZipAesCryptograph::OverheadOf(m_uAesStrength) : kEncryptionHeaderSize;
}

void CZipFileHeader::SetAes(int strength)
{
    m_uAesVersion = 2;
    m_uAesStrength = static_cast<std::uint8_t>(strength);
}

void CZipFileHeader::TakeAesField()
{
    m_uAesVersion = 0;
    m_uAesStrength = 0;
    // An AES entry stores kAesMethod as its method and the real method inside the AES block.
    if (m_uMethod != kAesMethod)
        return;
    const std::string extra = m_pExtraField.ToString();
    const auto field = ZipExtraField::Find(extra, kAesExtraId);
    // Anything else stays method 99, which no reader here takes.
    if (!field || field->size() != 7 || (*field)[2] != 'A' || (*field)[3] != 'E')
        return;
    const std::uint16_t version = Get16(field->data());
    const auto strength = static_cast<std::uint8_t>((*field)[4]);
    if ((version != 1 && version != 2) || strength < 1 || strength > 3)
        return;
    m_uAesVersion = version;
    m_uAesStrength = strength;
    // The real method replaces kAesMethod, and the AES block leaves the extra field; AesBlock
    // rebuilds it on writing.
    m_uMethod = Get16(field->data() + 5);
    const std::string others = ZipExtraField::Without(extra, kAesExtraId);
    m_pExtraField.Assign(others.data(), static_cast<std::uint32_t>(others.size()));
}

std::string CZipFileHeader::AesBlock() const
{
    if (!IsAes())
        return {};
    char data[7];
    Put16(data, m_uAesVersion);
    data[2] = 'A';
    data[3] = 'E';
    data[4] = static_cast<char>(m_uAesStrength);
    Put16(data + 5, m_uMethod);
    return ZipExtraField::Block(kAesExtraId, std::string_view(data, sizeof data));
}

std::time_t CZipFileHeader::GetTime() const
{
    std::tm t{};
    // DOS time keeps seconds halved, so a field value of 15 means 30 seconds. The year counts from
    // 1980 and tm_year from 1900, hence the +80.
    t.tm_sec = (m_uModTime & 31) * 2;
    t.tm_min = (m_uModTime >> 5) & 63;
    t.tm_hour = m_uModTime >> 11;
    t.tm_mday = m_uModDate & 31;
    t.tm_mon = ((m_uModDate >> 5) & 15) - 1;
    t.tm_year = (m_uModDate >> 9) + 80;
    t.tm_isdst = -1;
    // mktime reads the fields as local time, and tm_isdst -1 lets it decide on daylight saving.
    return std::mktime(&t);
}

void CZipFileHeader::SetTime(std::time_t time)
{
    std::tm t{};
    // When the time cannot be converted, both DOS fields become 0.
    if (localtime_r(&time, &t) == nullptr) {
        m_uModDate = 0;
        m_uModTime = 0;
        return;
    }
    const int year = t.tm_year + 1900;
    // Years up to 1980 store 0, and the 7-bit field wraps after 127 years.
    m_uModDate = static_cast<std::uint16_t>(t.tm_mday + 32 * (t.tm_mon + 1) + 512 * ((year > 1980 ? year - 1980 : 0) & 0x7F));
    // 13:45:31 gives 2048*13 + 32*45 + 15 = 28079; the odd second is lost.
    m_uModTime = static_cast<std::uint16_t>(2048 * t.tm_hour + 32 * t.tm_min + t.tm_sec / 2);
}

void CZipFileHeader::SetUnixMetadata(const struct stat& st)
{
    SetTime(st.st_mtim.tv_sec);
    std::string extra = m_pExtraField.ToString();
    // Existing time and owner blocks are removed first so the new ones are not duplicated.
    for (const std::uint16_t tag : {ZipTimeFields::kNtfsTag, ZipTimeFields::kExtendedTag, ZipOwnerField::kTag})
        extra = ZipExtraField::Without(extra, tag);
    extra += ZipTimeFields::NtfsBlock(st.st_mtim, st.st_atim);
    extra += ZipTimeFields::ExtendedBlock(st.st_mtim);
    extra += ZipOwnerField::Block({static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid)});
    m_pExtraField.Assign(extra.data(), static_cast<std::uint32_t>(extra.size()));
}

timespec CZipFileHeader::GetModTimeSpec() const
{
    // Without an exact time block, this falls back to the DOS time in whole seconds, with 2-second
    // steps.
    if (const auto exact = ZipTimeFields::ModificationTime(m_pExtraField.ToString()))
        return *exact;
    timespec t{};
    t.tv_sec = GetTime();
    return t;
}

std::optional<ZipOwnerField::Owner> CZipFileHeader::GetOwner() const
{
    return ZipOwnerField::Read(m_pExtraField.ToString());
}

std::uint32_t CZipFileHeader::ConvertAttributes(std::uint32_t value, int fromSystem, int toSystem)
{
    // Codes above 10 name systems whose attributes are kept as they are.
    if (fromSystem == toSystem || fromSystem > 10 || toSystem > 10)
        return value;
    // Program form: DOS bits low, Unix mode high when known. From a system to
    // the program form and back.
    auto toProgram = [](std::uint32_t v, int sys) -> std::uint32_t {
        switch (sys) {
        case sysUnix: {
            const std::uint32_t mode = v >> 16;
            std::uint32_t dos = 0;
            if ((mode & S_IFMT) == S_IFDIR)
                dos |= attrFolder;
            // A zero mode, with no Unix part, is not taken as read-only.
            if (mode && !(mode & S_IWUSR))
                dos |= attrReadOnly;
            return v | dos;
        }
        case sysMac: return v & 0x11;
        default: return v & 0xFFFF;  // 0, 6, 10: DOS bits
        }
    };
    auto fromProgram = [](std::uint32_t v, int sys) -> std::uint32_t {
        switch (sys) {
        case sysUnix: {
            // A value that already carries a Unix mode in its high half is kept as it is;
            // otherwise a mode is built from the DOS hidden, read-only and folder bits.
            if (v >> 16)
                return v;
            std::uint32_t mode = 0;
            if (!(v & attrHidden))
                mode |= 0x01240000u;
            if (!(v & attrReadOnly))
                mode |= 0x00900000u;
            mode |= (v & attrFolder) ? 0x40000010u : 0x80000000u;
            return mode | (v & 0xFFFF);
        }
        case sysMac: return v & 0x11;
        default: return v & 0xFFFF;
        }
    };
    // -1 stands for the program's own form.
    if (fromSystem == -1)
        return fromProgram(value, toSystem);
    if (toSystem == -1)
        return toProgram(value, fromSystem);
    if (!IsSupportedSystem(fromSystem) || !IsSupportedSystem(toSystem))
        ZipThrow(CZipException::platfNotSupp);
    // Between two systems, the value passes through the program form.
    return fromProgram(toProgram(value, fromSystem), toSystem);
}

std::uint32_t CZipFileHeader::AttributesFromMode(std::uint32_t mode)
{
    // For mode 040755 this gives the mode in the high half, plus the folder bit; the read-only bit
    // stays clear because the owner can write.
    return (mode << 16) | (S_ISDIR(mode) ? attrFolder : 0u) | ((mode & S_IWUSR) ? 0u : attrReadOnly);
}

std::uint32_t CZipFileHeader::GetNativeAttributes() const
{
    // Code page 437 leaves both separators as they are.
    const std::uint32_t size = m_pszFileName.GetSize();
    const char last = size ? m_pszFileName.GetBuffer()[size - 1] : '\0';
    // A backslash counts as a separator only when the name form says the archive uses it.
    const bool endsWithSep = last == '/' || (last == '\\' && (m_nameForm & nameBackslashes));
    const int sys = GetSystemCompatibility();
    if (!IsSupportedSystem(sys))
        return endsWithSep ? defaultFolderAttr : defaultFileAttr;
    // An entry with no attributes and a trailing separator gets the default folder attributes.
    if (m_uExternalAttr == 0 && endsWithSep)
        return defaultFolderAttr;
    std::uint32_t v = ConvertAttributes(m_uExternalAttr, sys, -1);
    if (endsWithSep)
        v |= attrFolder;
    return v;
}

void CZipFileHeader::SetNativeAttributes(std::uint32_t attributes)
{
    const int sys = GetSystemCompatibility();
    // System codes above 10 pass through unchanged in ConvertAttributes; an unsupported code of 10
    // or less throws.
    if (!IsSupportedSystem(sys) && sys <= 10)
        ZipThrow(CZipException::platfNotSupp);
    m_uExternalAttr = ConvertAttributes(attributes, -1, sys);
}

bool CZipFileHeader::IsSymlink() const
{
    // Only entries made on Unix can be symbolic links, read from the file type in the high half.
    return GetSystemCompatibility() == sysUnix && ((m_uExternalAttr >> 16) & S_IFMT) == S_IFLNK;
}
