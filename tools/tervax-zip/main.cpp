// tervax-zip: a small command-line probe over the archive library.
// -P takes the password on the command line; --password-stdin reads it from
// the first line of standard input instead.
//   create ARCHIVE [-P password] [-l level] [-b base] [--full-paths] [--smart FLAGS] [--volume-size N] PATH...
//   add    ARCHIVE [same options] PATH...
//   list   ARCHIVE
//   extract ARCHIVE DIR [-P password] [--full-paths]
//   test   ARCHIVE [-P password]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <dirent.h>
#include <unistd.h>
#include <algorithm>

#include "zip/ZipArchive.h"

namespace {

// Collected from every argument after ARCHIVE; anything that is not an option lands in rest, so
// options and paths can be interleaved.
struct Options {
    std::string password;
    // When -l is absent, -1 is passed on unchanged as the compression level.
    int level = -1;
    std::string base;
    // A separate flag, so an explicit empty base path (-b "") still overrides the parent-folder
    // default in Create.
    bool baseGiven = false;
    bool fullPaths = false;
    int smart = CZipArchive::zipsmSafeSmart;
    // 0 creates a normal archive; any other value creates a spanned archive with volumes of that
    // size.
    std::uint32_t volumeSize = 0;
    std::vector<std::string> rest;
};

int Usage()
{
    std::cerr << "usage: tervax-zip create|add ARCHIVE [-P password | --password-stdin] [-l level] [-b base] [--full-paths] [--smart FLAGS]"
                 " [--volume-size N] PATH...\n"
                 "       tervax-zip list ARCHIVE\n"
                 "       tervax-zip extract ARCHIVE DIR [-P password | --password-stdin] [--full-paths]\n"
                 "       tervax-zip test ARCHIVE [-P password | --password-stdin]\n";
    return 2;
}

// The whole text as a number (decimal, or hex with 0x), or a clear error.
long long Number(const std::string& option, const std::string& text)
{
    std::size_t used = 0;
    long long value = 0;
    try {
        // Base 0 makes stoll read a 0x prefix as hex and a leading 0 as octal, e.g. "0x10" gives
        // 16 and "010" gives 8.
        value = std::stoll(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // Rejects trailing text, e.g. "12k" stops after 2 of 3 characters; a failed conversion,
    // including out of range, sets used to 0.
    if (used == 0 || used != text.size())
        throw std::invalid_argument(option + " needs a number, not '" + text + "'");
    return value;
}

Options Parse(int argc, char** argv, int first)
{
    Options o;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the following argument so it is not read again as an option or a path; an
        // option at the very end throws.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument("missing value after " + a);
            return argv[++i];
        };
        if (a == "-P")
            o.password = next();
        else if (a == "--password-stdin") {
            // Kept off the command line, where other users can read it.
            if (!std::getline(std::cin, o.password))
                throw std::invalid_argument("no password on standard input");
            // Drops a carriage return left by a CRLF line ending.
            if (!o.password.empty() && o.password.back() == '\r')
                o.password.pop_back();
        }
        else if (a == "-l")
            o.level = static_cast<int>(Number(a, next()));
        else if (a == "-b") {
            o.base = next();
            o.baseGiven = true;
        } else if (a == "--full-paths")
            o.fullPaths = true;
        else if (a == "--smart")
            o.smart = static_cast<int>(Number(a, next()));
        else if (a == "--volume-size") {
            const long long size = Number(a, next());
            // The range is checked before narrowing to 32 bits, e.g. 5000000000 is refused rather
            // than wrapped.
            if (size < 0 || size > 0xFFFFFFFFll)
                throw std::invalid_argument(a + " takes a size from 0 to 4294967295");
            o.volumeSize = static_cast<std::uint32_t>(size);
        } else
            o.rest.push_back(a);
    }
    return o;
}

std::string Parent(const std::string& path)
{
    std::string p = path;
    // Trailing slashes are stripped first, so "/a/b/" gives "/a", "/a" gives "/", "/" stays "/"
    // and a name with no slash gives an empty string.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

// Adds a path; a folder first, then what is below it (links not followed).
void AddTree(CZipArchive& zip, const std::string& path, const Options& o)
{
    // The path itself is added before lstat, so files, links and folders all get an entry; only
    // folders go on below.
    CZipAddRequest request(path, o.fullPaths);
    request.m_iComprLevel = o.level;
    request.m_iSmartLevel = o.smart;
    if (!zip.AddFile(request))
        throw std::runtime_error("cannot add " + path);
    struct stat st {};
    // lstat, not stat, so a link to a folder is not descended into; if lstat fails, the entry has
    // already been added and the walk stops here.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    DIR* d = ::opendir(path.c_str());
    if (!d)
        throw std::runtime_error("cannot read the folder " + path);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    // Sorted so that the entry order does not depend on the order readdir returns.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        AddTree(zip, path + (path.back() == '/' ? "" : "/") + n, o);
}

int Create(const std::string& archive, const Options& o, bool append)
{
    CZipArchive zip;
    zip.SetBufferSizes(1500000, 65536, 32768);
    // Append opens the existing archive; the volume size only applies when creating.
    if (append)
        zip.OpenArchive(archive, CZipArchive::zipOpen);
    else
        zip.OpenArchive(archive, o.volumeSize ? CZipArchive::zipCreateSpan : CZipArchive::zipCreate, o.volumeSize);
    if (!o.password.empty() && !zip.SetArchivePassword(o.password))
        throw std::invalid_argument("the password must be 7-bit text");
    for (std::string path : o.rest) {
        // Absolute, so that the parent folder can serve as the base path;
        // the last component is kept as it is (a link stays a link).
        if (path.empty() || path[0] != '/') {
            // getcwd with a null buffer allocates the result, hence the free below.
            char* cwd = ::getcwd(nullptr, 0);
            if (!cwd)
                throw std::runtime_error("cannot read the current folder");
            path = std::string(cwd) + "/" + path;
            std::free(cwd);
        }
        // Each path gets its own base unless -b was given, e.g. "docs" run from /w becomes /w/docs
        // with base /w, so its entries start at docs.
        zip.SetBasePath(o.baseGiven ? o.base : Parent(path));
        if (!o.password.empty())
            zip.SetArchivePassword(o.password);
        AddTree(zip, path, o);
    }
    zip.CloseArchive();
    return 0;
}

int List(const std::string& archive)
{
    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    for (int i = 0; i < zip.GetEntryCount(); ++i) {
        CZipFileHeader h;
        zip.GetEntryInfo(h, i);
        const std::time_t t = h.GetTime();
        std::tm tm{};
        localtime_r(&t, &tm);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        // One tab-separated line per entry: index, name, method, flag bits, CRC, compressed and
        // uncompressed size, system code, external attributes and local time.
        std::printf("%d\t%s\t%u\t%04x\t%08x\t%llu\t%llu\t%d\t%08x\t%s\n", i, h.GetFileName().c_str(), h.m_uMethod, h.m_uFlag,
                    h.m_uCrc32, static_cast<unsigned long long>(h.m_uComprSize),
                    static_cast<unsigned long long>(h.m_uUncomprSize), h.GetSystemCompatibility(), h.m_uExternalAttr, when);
    }
    zip.CloseArchive();
    return 0;
}

int Extract(const std::string& archive, const std::string& dir, const Options& o)
{
    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    if (!o.password.empty() && !zip.SetArchivePassword(o.password))
        throw std::invalid_argument("the password must be 7-bit text");
    // Stops at the first incomplete entry; entries after it are not extracted.
    for (int i = 0; i < zip.GetEntryCount(); ++i)
        if (!zip.ExtractEntry(i, dir, o.fullPaths))
            throw std::runtime_error("entry " + std::to_string(i) + " was not extracted completely");
    zip.CloseArchive();
    return 0;
}

int Test(const std::string& archive, const Options& o)
{
    CZipArchive zip;
    zip.OpenArchive(archive, CZipArchive::zipOpenReadOnly);
    if (!o.password.empty() && !zip.SetArchivePassword(o.password))
        throw std::invalid_argument("the password must be 7-bit text");
    for (int i = 0; i < zip.GetEntryCount(); ++i)
        zip.TestEntry(i);
    zip.CloseArchive();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Command and archive are both required before any options are read.
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    const std::string archive = argv[2];
    try {
        // Options start at argv[3]; parse errors are thrown and reported below with exit code 1.
        Options o = Parse(argc, argv, 3);
        if (command == "create" || command == "add") {
            if (o.rest.empty())
                return Usage();
            return Create(archive, o, command == "add");
        }
        if (command == "list")
            return List(archive);
        if (command == "extract") {
            // extract needs exactly one non-option argument, the destination folder.
            if (o.rest.size() != 1)
                return Usage();
            return Extract(archive, o.rest[0], o);
        }
        if (command == "test")
            return Test(archive, o);
        return Usage();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
