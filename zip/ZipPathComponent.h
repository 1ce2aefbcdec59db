/*
 * Keeps a path's pieces so that one part can be changed and the whole rebuilt. Build it from a
 * path, or call SetFullPath, before reading any piece; a default-built object is relative, with
 * every part empty. The static helpers work on any string and are used by SetFullPath itself.
 */
#pragma once
// Splits a path once into directory, file title and extension (on '/').
#include <string>

class CZipPathComponent {
public:
    CZipPathComponent() = default;
    explicit CZipPathComponent(const std::string& path) { SetFullPath(path); }
    void SetFullPath(const std::string& path);

    // An empty extension makes GetFileName drop the dot as well.
    void SetExtension(const std::string& ext) { m_szFileExt = ext; }
    std::string GetFileName() const;
    std::string GetFileDir() const;
    std::string GetFullPath() const;
    std::string GetNoDrive() const;

    static void RemoveSeparators(std::string& path);         // trailing '/'
    static void RemoveSeparatorsLeft(std::string& path);     // leading '/'
    static bool IsSeparator(char c) { return c == '/'; }
    // True for "a/" and "/", false for an empty string.
    static bool HasEndingSeparator(const std::string& path) { return !path.empty() && IsSeparator(path.back()); }

private:
    std::string m_szPrefix;
    std::string m_szDrive;
    std::string m_szDirectory;
    std::string m_szFileTitle;
    std::string m_szFileExt;
    // Set only by SetFullPath: true when the path began with '/'.
    bool m_bAbsolute = false;
};
