#pragma once
// Helpers shared by the archive tests: sample trees, peers, comparisons.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zip/ZipArchive.h"

namespace ziptest {

namespace fs = std::filesystem;

// A tree with the kinds of content the lock meets: nested folders, a large
// compressible file, random data, an empty file, a tiny file, a link, a
// read-only file and a non-ASCII name. Returns the tree's root (root/"tree").
fs::path MakeSampleTree(const fs::path& root);
std::string RandomBytes(std::size_t n, unsigned seed);
// `path` and everything below it, each folder before its sorted contents.
void ListTree(const fs::path& path, std::vector<fs::path>& out);
// Adds ListTree(path) in that order, names relative to its parent folder.
void AddTree(CZipArchive& zip, const fs::path& path, int level = -1);
// Empty when the two trees have the same names, kinds, bytes, link targets
// and permission bits; otherwise a description of the first difference.
std::string CompareTrees(const fs::path& a, const fs::path& b);
bool HaveTool(const std::string& name);
int Shell(const std::string& command, std::string* output = nullptr);
std::string Quote(const std::string& s);
std::string ReadAll(const fs::path& p);
void WriteAll(const fs::path& p, const std::string& bytes);
// An archive in memory with one Unix entry `name` (a regular file, or a
// link when `link`) holding `data` at `level`; no data descriptor.
std::string OneEntryArchive(const std::string& name, const std::string& data, bool link, int level);
// The CZipException code `f` throws, or 0 when it throws none.
int CauseOf(const std::function<void()>& f);

}  // namespace ziptest
