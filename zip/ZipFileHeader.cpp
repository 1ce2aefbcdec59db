#include "zip/ZipFileHeader.h"

#include <cstring>
#include <sys/stat.h>

#include "zip/ZipAesCryptograph.h"
#include "zip/ZipBytes.h"
#include "zip/ZipException.h"
#include "zip/ZipNameCodec.h"
#include "zip/ZipStorage.h"

using namespace ZipBytes;

void CZipFileHeader::SetFileName(const std::string& name)
{
    m_name = name;
    m_pszFileName.Assign(name.data(), static_cast<std::uint32_t>(name.size()));
    if (ZipNameCodec::IsAscii(name))
        m_uFlag = static_cast<std::uint16_t>(m_uFlag & ~flagUtf8);
    else
        m_uFlag |= flagUtf8;
}

void CZipFileHeader::SetRawFileName(const std::string& raw)
{
    m_pszFileName.Assign(raw.data(), static_cast<std::uint32_t>(raw.size()));
    if (!(m_uFlag & flagUtf8) && GetSystemCompatibility() == sysDos && !ZipNameCodec::IsAscii(raw))
        m_name = ZipNameCodec::Cp437ToUtf8(raw);
    else
        m_name = raw;
    if (GetSystemCompatibility() == sysDos) {
        // Archives made on MS-DOS/Windows may use '\' as the separator.
        for (char& c : m_name)
            if (c == '\\')
                c = '/';
    }
}

bool CZipFileHeader::LoadCentralRecord(CZipStorage& storage)
{
    char buf[46];
    const int volume = storage.m_iCurrentVolume;
    storage.Read(buf, 46, true);
    const std::uint16_t nameLen = Get16(buf + 28);
    const std::uint16_t extraLen = Get16(buf + 30);
    const std::uint16_t commentLen = Get16(buf + 32);
    std::string rest(static_cast<std::size_t>(nameLen) + extraLen + commentLen, '\0');
    if (!rest.empty())
        storage.Read(rest.data(), static_cast<std::uint32_t>(rest.size()), true);
    std::string all(buf, 46);
    all += rest;
    if (ParseCentralRecord(all.data(), static_cast<std::uint32_t>(all.size())) == 0)
        return false;
    return storage.m_iCurrentVolume == volume;
}

std::uint32_t CZipFileHeader::ParseCentralRecord(const char* p, std::uint32_t size)
{
    if (size < 46)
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
    const std::uint32_t total = 46u + nameLen + extraLen + commentLen;
    if (total > size)
        return 0;
    SetRawFileName(std::string(p + 46, nameLen));
    m_pExtraField.Assign(p + 46 + nameLen, extraLen);
    m_pszComment.Assign(p + 46 + nameLen + extraLen, commentLen);
    TakeAesField();
    return total;
}

std::uint32_t CZipFileHeader::GetEncryptionOverhead() const
{
    if (!IsEncrypted())
        return 0;
    return IsAes() ? CZipAesCryptograph::OverheadOf(m_uAesStrength) : 12;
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
    if (m_uMethod != kAesMethod)
        return;
    const char* extra = m_pExtraField.GetBuffer();
    const std::uint32_t size = m_pExtraField.GetSize();
    for (std::uint32_t at = 0; at + 4 <= size;) {
        const std::uint16_t id = Get16(extra + at);
        const std::uint32_t length = Get16(extra + at + 2);
        if (at + 4 + length > size)
            return;
        if (id == kAesExtraId) {
            const char* f = extra + at + 4;
            const std::uint16_t version = length == 7 ? Get16(f) : 0;
            const auto strength = static_cast<std::uint8_t>(length == 7 ? f[4] : 0);
            // Anything else stays method 99, which no reader here takes.
            if ((version != 1 && version != 2) || f[2] != 'A' || f[3] != 'E' || strength < 1 || strength > 3)
                return;
            m_uAesVersion = version;
            m_uAesStrength = strength;
            m_uMethod = Get16(f + 5);
            std::string rest(extra, at);
            rest.append(extra + at + 4 + length, size - at - 4 - length);
            m_pExtraField.Assign(rest.data(), static_cast<std::uint32_t>(rest.size()));
            return;
        }
        at += 4 + length;
    }
}

std::string CZipFileHeader::StoredExtraField() const
{
    std::string extra = m_pExtraField.ToString();
    if (IsAes()) {
        char field[kAesExtraSize];
        Put16(field, kAesExtraId);
        Put16(field + 2, 7);
        Put16(field + 4, m_uAesVersion);
        field[6] = 'A';
        field[7] = 'E';
        field[8] = static_cast<char>(m_uAesStrength);
        Put16(field + 9, m_uMethod);
        extra.append(field, sizeof field);
    }
    return extra;
}

void CZipFileHeader::PackCrcSizes(char* out) const
{
    Put32(out, m_uCrc32);
    Put32(out + 4, m_uComprSize);
    Put32(out + 8, m_uUncomprSize);
}

bool CZipFileHeader::MatchCrcSizes(const char* in) const
{
    char mine[12];
    PackCrcSizes(mine);
    return std::memcmp(mine, in, 12) == 0;
}

bool CZipFileHeader::MatchLocalRecord(CZipStorage& storage, std::uint16_t& localExtraLength) const
{
    char buf[30];
    storage.Read(buf, 30, true);
    if (Get32(buf) != kLocalSignature)
        return false;
    const std::uint16_t localFlags = Get16(buf + 6);
    if ((localFlags & 0xF) != (m_uFlag & 0xF))
        return false;
    if (Get16(buf + 8) != GetStoredMethod() || (m_uMethod != 0 && m_uMethod != 8))
        return false;
    if (Get16(buf + 26) != m_pszFileName.GetSize())
        return false;
    if (!(localFlags & flagDataDescr) && !MatchCrcSizes(buf + 14))
        return false;
    localExtraLength = Get16(buf + 28);
    if (m_pszFileName.GetSize()) {
        std::string skip(m_pszFileName.GetSize(), '\0');
        storage.Read(skip.data(), m_pszFileName.GetSize(), true);
    }
    return true;
}

void CZipFileHeader::StoreLocalRecord(CZipStorage& storage)
{
    const std::uint32_t nameLen = m_pszFileName.GetSize();
    const std::string extra = StoredExtraField();
    const auto extraLen = static_cast<std::uint32_t>(extra.size());
    std::string rec(30 + nameLen + extraLen, '\0');
    char* p = rec.data();
    Put32(p, kLocalSignature);
    Put16(p + 4, m_uVersionNeeded);
    Put16(p + 6, m_uFlag);
    Put16(p + 8, GetStoredMethod());
    Put16(p + 10, m_uModTime);
    Put16(p + 12, m_uModDate);
    PackCrcSizes(p + 14);
    Put16(p + 26, static_cast<std::uint16_t>(nameLen));
    Put16(p + 28, static_cast<std::uint16_t>(extraLen));
    if (nameLen)
        std::memcpy(p + 30, m_pszFileName.GetBuffer(), nameLen);
    if (extraLen)
        std::memcpy(p + 30 + nameLen, extra.data(), extraLen);
    // The volume may change while the unit is written; the header starts
    // where it actually lands.
    storage.Write(rec.data(), static_cast<std::uint32_t>(rec.size()), true);
    m_pExtraField.Release();
    m_uDiskStart = static_cast<std::uint16_t>(storage.m_iCurrentVolume);
    m_uOffset = static_cast<std::uint32_t>(storage.GetPosition() - rec.size());
}

std::uint32_t CZipFileHeader::StoreCentralRecord(CZipStorage& storage) const
{
    const std::uint32_t nameLen = m_pszFileName.GetSize();
    const std::string extra = StoredExtraField();
    const auto extraLen = static_cast<std::uint32_t>(extra.size());
    const std::uint32_t commentLen = m_pszComment.GetSize();
    std::string rec(46 + nameLen + extraLen + commentLen, '\0');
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
    Put32(p + 42, m_uOffset);
    if (nameLen)
        std::memcpy(p + 46, m_pszFileName.GetBuffer(), nameLen);
    if (extraLen)
        std::memcpy(p + 46 + nameLen, extra.data(), extraLen);
    if (commentLen)
        std::memcpy(p + 46 + nameLen + extraLen, m_pszComment.GetBuffer(), commentLen);
    storage.Write(rec.data(), static_cast<std::uint32_t>(rec.size()), true);
    return static_cast<std::uint32_t>(rec.size());
}

bool CZipFileHeader::PrepareForAdd(int level, bool spanned, bool encrypted)
{
    m_uSignature = kCentralSignature;
    m_uInternalAttr = 0;
    m_uVersionNeeded = IsFolder() ? 10 : 20;
    m_uVersionMadeBy = static_cast<std::uint16_t>((m_uVersionMadeBy & 0xFF00) | 20);
    m_uCrc32 = 0;
    m_uComprSize = 0;
    m_uUncomprSize = 0;
    if (level == 0)
        m_uMethod = 0;
    else if (m_uMethod != 0 && m_uMethod != 8)
        m_uMethod = 8;
    const std::uint16_t utf8 = m_uFlag & flagUtf8;
    m_uFlag = 0;
    if (m_uMethod == 8) {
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
        m_uComprSize = IsAes() ? GetEncryptionOverhead() - CZipAesCryptograph::kAuthCodeSize : 12;
        if (IsAes())
            m_uVersionNeeded = 51;
    } else {
        m_uAesVersion = 0;
        m_uAesStrength = 0;
    }
    return m_pszFileName.GetSize() <= 0xFFFF && GetExtraSize() <= 0xFFFF && m_pszComment.GetSize() <= 0xFFFF;
}

std::time_t CZipFileHeader::GetTime() const
{
    std::tm t{};
    t.tm_sec = (m_uModTime & 31) * 2;
    t.tm_min = (m_uModTime >> 5) & 63;
    t.tm_hour = m_uModTime >> 11;
    t.tm_mday = m_uModDate & 31;
    t.tm_mon = ((m_uModDate >> 5) & 15) - 1;
    t.tm_year = (m_uModDate >> 9) + 80;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void CZipFileHeader::SetTime(std::time_t time)
{
    std::tm t{};
    if (localtime_r(&time, &t) == nullptr) {
        m_uModDate = 0;
        m_uModTime = 0;
        return;
    }
    const int year = t.tm_year + 1900;
    m_uModDate = static_cast<std::uint16_t>(t.tm_mday + 32 * (t.tm_mon + 1) + 512 * ((year > 1980 ? year - 1980 : 0) & 0x7F));
    m_uModTime = static_cast<std::uint16_t>(2048 * t.tm_hour + 32 * t.tm_min + t.tm_sec / 2);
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
    if (fromSystem == -1)
        return fromProgram(value, toSystem);
    if (toSystem == -1)
        return toProgram(value, fromSystem);
    if (!IsSupportedSystem(fromSystem) || !IsSupportedSystem(toSystem))
        ZipThrow(CZipException::platfNotSupp);
    return fromProgram(toProgram(value, fromSystem), toSystem);
}

std::uint32_t CZipFileHeader::GetNativeAttributes() const
{
    const bool endsWithSep = !m_name.empty() && m_name.back() == '/';
    const int sys = GetSystemCompatibility();
    if (!IsSupportedSystem(sys))
        return endsWithSep ? defaultFolderAttr : defaultFileAttr;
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
    if (!IsSupportedSystem(sys) && sys <= 10)
        ZipThrow(CZipException::platfNotSupp);
    m_uExternalAttr = ConvertAttributes(attributes, -1, sys);
}

bool CZipFileHeader::IsSymlink() const
{
    return GetSystemCompatibility() == sysUnix && ((m_uExternalAttr >> 16) & S_IFMT) == S_IFLNK;
}
