#pragma once
// Progress and stop requests. A false answer asks the library to stop.
#include <cstdint>
#include <string>

class CZipCallback {
public:
    virtual ~CZipCallback() = default;
    virtual bool Callback(int progress) = 0;

    std::string m_szExternalFile;  // path the callback concerns
    int m_iNumber = 0;             // volume needed, or the callback type
};

class CZipActionCallback : public CZipCallback {
public:
    // Called first for every action: the entry's name and the file outside.
    virtual void Begin(const std::string& fileInZip, const std::string& externalFile)
    {
        m_szFileInZip = fileInZip;
        m_szExternalFile = externalFile;
        m_uTotalToDo = 0;
        m_uTotalSoFar = 0;
    }
    void Init(const std::string& fileInZip, const std::string& externalFile) { Begin(fileInZip, externalFile); }
    virtual void SetWorkTotal(std::uint64_t total) { m_uTotalToDo = total; }
    virtual void Finish() {}
    virtual bool Progress(std::uint32_t n)
    {
        m_uTotalSoFar += n;
        return Callback(static_cast<int>(n));
    }

    std::string m_szFileInZip;
    std::uint64_t m_uTotalToDo = 0;
    std::uint64_t m_uTotalSoFar = 0;
};
