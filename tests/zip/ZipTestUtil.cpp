/*
 * Builds and compares file trees and in-memory archives for the archive tests. MakeSampleTree
 * writes a fixed tree, ListTree orders it with each folder before its sorted children, and AddTree
 * passes that order to AddFile. CompareTrees flattens two trees into sorted lines of name, kind,
 * content hash, link target and permission bits, then reports the first mismatch. OneEntryArchive
 * builds a one-entry archive in a CZipMemFile, and CauseOf turns a thrown CZipException into its
 * cause code.
 */
#include "zip/ZipTestUtil.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/TestEnv.h"

namespace ziptest {

std::string RandomBytes(std::size_t n, unsigned seed)
{
    // A fixed seed yields the same bytes on every run, so archives built from them are
    // reproducible; each byte is the low 8 bits of one generator output.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

void WriteAll(const fs::path& p, const std::string& bytes)
{
    tervax::test::writeFile(p, bytes);
}

std::string ReadAll(const fs::path& p)
{
    return tervax::test::readFile(p);
}

fs::path MakeSampleTree(const fs::path& root)
{
    const fs::path t = root / "tree";
    fs::create_directories(t / "sub" / "deep");
    fs::create_directories(t / "emptydir");
    std::string text;
    // 40000 short, nearly identical lines make over a megabyte of highly repetitive text, so
    // deflate shrinks it far more than the random file.
    for (int i = 0; i < 40000; ++i)
        text += "line " + std::to_string(i) + " of a compressible file\n";
    WriteAll(t / "big.txt", text);
    WriteAll(t / "sub" / "random.bin", RandomBytes(150000, 7));
    WriteAll(t / "sub" / "deep" / "small.txt", "hello\n");
    WriteAll(t / "empty", "");
    WriteAll(t / "tiny", "abc");
    WriteAll(t / "caf\xc3\xa9 na\xc3\xafve.txt", "utf-8 name\n");
    WriteAll(t / "readonly.txt", "do not write\n");
    ::chmod((t / "readonly.txt").c_str(), 0444);
    ::chmod((t / "sub" / "deep" / "small.txt").c_str(), 0640);
    ::chmod((t / "big.txt").c_str(), 0755);
    // The target is relative, so the link resolves inside the tree wherever the tree lives.
    fs::create_symlink("sub/deep/small.txt", t / "link");
    return t;
}

void ListTree(const fs::path& path, std::vector<fs::path>& out)
{
    out.push_back(path);
    // symlink_status keeps a link to a folder from being descended, so the listing stays within
    // the tree and cannot loop.
    if (!fs::is_directory(fs::symlink_status(path)))
        return;
    std::vector<fs::path> children;
    for (const auto& e : fs::directory_iterator(path))
        children.push_back(e.path());
    // directory_iterator gives no fixed order; sorting makes the listing, and so the entry order
    // in archives, repeatable.
    std::sort(children.begin(), children.end());
    for (const auto& c : children)
        ListTree(c, out);
}

void AddTree(CZipArchive& zip, const fs::path& path, int level)
{
    std::vector<fs::path> order;
    ListTree(path, order);
    for (const auto& p : order) {
        CZipAddRequest request(p.string(), false);
        request.m_iComprLevel = level;
        // Each path is added on its own in parent-first order, so a folder's entry precedes its
        // contents. A failed add throws rather than returning, which ends the calling test.
        if (!zip.AddFile(request))
            throw std::runtime_error("AddFile failed for " + p.string());
    }
}

namespace {

std::string Describe(const fs::path& p)
{
    struct stat st {};
    // lstat describes a link itself rather than what it points to; a path that cannot be stat'ed
    // reads as "missing".
    if (::lstat(p.c_str(), &st) != 0)
        return "missing";
    std::ostringstream out;
    // Regular files compare by a hash of their bytes plus their octal permission bits, so a mode
    // change counts as a difference even when the content matches.
    if (S_ISLNK(st.st_mode))
        out << "link->" << fs::read_symlink(p).string();
    else if (S_ISDIR(st.st_mode))
        out << "dir";
    else
        out << "file:" << std::hash<std::string>()(ReadAll(p)) << ":" << std::oct << (st.st_mode & 0777);
    return out.str();
}

void Collect(const fs::path& root, const fs::path& rel, std::vector<std::string>& out)
{
    // rel starts empty at the root, and each line names its path relative to the root, so trees at
    // different locations can compare equal.
    const fs::path full = rel.empty() ? root : root / rel;
    for (const auto& e : fs::directory_iterator(full)) {
        const fs::path r = rel / e.path().filename();
        out.push_back(r.string() + " " + Describe(e.path()));
        // Only real folders are descended; a link to a folder is recorded as a link and not
        // followed.
        if (fs::is_directory(fs::symlink_status(e.path())))
            Collect(root, r, out);
    }
}

}  // namespace

std::string CompareTrees(const fs::path& a, const fs::path& b)
{
    std::vector<std::string> la, lb;
    Collect(a, {}, la);
    Collect(b, {}, lb);
    // Sorting makes the comparison independent of iteration order.
    std::sort(la.begin(), la.end());
    std::sort(lb.begin(), lb.end());
    if (la == lb)
        return {};
    std::ostringstream out;
    // Walks to the end of the longer list, so an entry present on one side only shows against
    // "(none)"; only the first differing position is reported.
    for (std::size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const std::string x = i < la.size() ? la[i] : "(none)";
        const std::string y = i < lb.size() ? lb[i] : "(none)";
        if (x != y) {
            out << x << " <> " << y;
            break;
        }
    }
    return out.str();
}

int Shell(const std::string& command, std::string* output)
{
    return tervax::test::runCommand(command, output);
}

bool HaveTool(const std::string& name)
{
    // command -v exits 0 only when the shell can find the name; all output is discarded.
    return Shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

std::string Quote(const std::string& s)
{
    std::string out = "'";
    // Wrapping in single quotes stops the shell from expanding anything; an embedded quote becomes
    // '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string OneEntryArchive(const std::string& name, const std::string& data, bool link, int level)
{
    CZipMemFile mem;
    CZipArchive zip;
    zip.OpenArchive(mem, CZipArchive::zipCreate);
    CZipFileHeader h;
    h.SetFileName(name);
    h.SetSystemCompatibility(3);
    // The attribute word depends on `link` alone, which makes this the only difference between the
    // two kinds of entry built here.
    h.m_uExternalAttr = link ? 0xA1FF0000u : 0x81A40000u;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value;
    // failures are recorded and the bytes are still returned.
    EXPECT_TRUE(zip.OpenEntryForWrite(h, level));
    EXPECT_TRUE(zip.WriteEntry(data.data(), static_cast<std::uint32_t>(data.size())));
    EXPECT_TRUE(zip.CloseEntryAfterWrite());
    zip.CloseArchive();
    return mem.ToString();
}

int CauseOf(const std::function<void()>& f)
{
    // Only CZipException is caught; any other exception reaches the test. A call that completes
    // yields 0.
    try {
        f();
    } catch (const CZipException& e) {
        return e.m_iCause;
    }
    return 0;
}

}  // namespace ziptest
