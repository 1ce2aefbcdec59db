#include "platform/Registry.h"

#include "platform/FileLock.h"
#include "platform/FileUtil.h"
#include "platform/RegText.h"
#include "platform/XdgDirs.h"

#include <dirent.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using reg::FoldName;
using reg::Node;

namespace {

// What identifies one version of a hive file on disk. Files are replaced by
// rename, so a change shows at least as a new inode.
struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeSec = 0;
    long long mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path)
{
    Stamp s;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeSec = st.st_mtim.tv_sec;
        s.mtimeNsec = st.st_mtim.tv_nsec;
    }
    return s;
}

struct HiveCache {
    bool loaded = false;
    std::string path;
    Stamp stamp;
    Node root;
    // The file exists but cannot be read: it is never replaced, since its
    // contents could not be carried over.
    bool unreadable = false;
    // The file could not be parsed: it is kept aside before it is replaced.
    bool damaged = false;
    std::string damagedBytes;
};

// One lock for every hive: the engine's worker threads read settings while
// the user-interface thread may write them.
std::mutex g_mutex;
HiveCache g_hives[3];

HiveCache& CacheOf(Hive hive)
{
    return g_hives[static_cast<int>(hive)];
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.clear();
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// A writer killed between making its temporary copy of a hive and renaming
// it leaves the copy (for the user's hive: the sealed archive key) behind
// for ever. Writers hold the hive's lock while their copy exists, so with
// the lock in hand every copy named HIVE.tmp-PID-N (or HIVE.damaged.tmp-...)
// is a leftover.
void RemoveLeftoverCopies(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    const std::string folder = path.substr(0, slash);
    const std::string hive = path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const auto isCopyOf = [](const std::string& name, const std::string& of) {
        const std::string prefix = of + ".tmp-";
        if (name.compare(0, prefix.size(), prefix) != 0)
            return false;
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        const auto digits = [](const std::string& t) {
            return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
        };
        return dash != std::string::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
    };
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (isCopyOf(name, hive) || isCopyOf(name, hive + ".damaged"))
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// Brings the cached tree up to date with the file. Caller holds g_mutex.
HiveCache& Refresh(Hive hive)
{
    HiveCache& cache = CacheOf(hive);
    const std::string path = HiveFilePath(hive);
    const Stamp stamp = StampOf(path);
    if (cache.loaded && cache.path == path && cache.stamp == stamp)
        return cache;
    // The first read of a hive by this process: a writer of the hive now
    // would hold its lock, and then its copy is no leftover.
    if (!cache.loaded || cache.path != path) {
        FileLock lock;
        if (stamp.exists && lock.Acquire(path + ".lock", false))
            RemoveLeftoverCopies(path);
    }

    cache.loaded = true;
    cache.path = path;
    cache.stamp = stamp;
    cache.unreadable = false;
    cache.damaged = false;
    cache.damagedBytes.clear();
    cache.root.values.clear();
    cache.root.children.clear();
    if (!stamp.exists)
        return cache;
    std::string bytes;
    // An unreadable or damaged file reads as an empty hive, silently.
    if (!ReadWholeFile(path, bytes)) {
        cache.unreadable = true;
        return cache;
    }
    if (!reg::ParseHive(bytes, hive, cache.root)) {
        cache.damaged = true;
        cache.damagedBytes = std::move(bytes);
    }
    return cache;
}

bool ValidKeyName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (c < 0x20)
            return false;
    }
    return true;
}

bool ValidValueName(const std::string& name)
{
    for (unsigned char c : name) {
        if (c < 0x20)
            return false;
    }
    return true;
}

// Splits "a\\b\\c" into its names; false when a name cannot be stored.
bool SplitPath(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            std::string part = path.substr(start, end - start);
            if (!ValidKeyName(part))
                return false;
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return true;
}

Node* FindNode(Node& root, const std::vector<std::string>& parts)
{
    Node* node = &root;
    for (const std::string& part : parts) {
        auto it = node->children.find(FoldName(part));
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

Node* EnsureNode(Node& root, const std::vector<std::string>& parts)
{
    Node* node = &root;
    for (const std::string& part : parts) {
        auto& slot = node->children[FoldName(part)];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = part;
        }
        node = slot.get();
    }
    return node;
}

std::string JoinStored(Node& root, const std::vector<std::string>& parts)
{
    std::string out;
    Node* node = &root;
    for (const std::string& part : parts) {
        node = node->children.at(FoldName(part)).get();
        if (!out.empty())
            out += '\\';
        out += node->name;
    }
    return out;
}

// A change to a hive: read-modify-write under the hive's lock file, so that
// two processes sharing the hive do not lose each other's values. Caller
// holds g_mutex. `change` returns a status; only success is written.
long Mutate(Hive hive, const std::function<long(Node&)>& change)
{
    const std::string path = HiveFilePath(hive);
    const std::string folder = path.substr(0, path.find_last_of('/'));
    // The machine-wide hive is read by every user, as on Windows; only its
    // owner (root) writes it. The per-user hives are the user's alone.
    const bool machine = hive == Hive::LocalMachine;
    const unsigned fileMode = machine ? 0644 : 0600;
    if (!MakeDirs(folder, machine ? 0755 : 0700))
        return kRegAccessDenied;
    FileLock lock;
    if (!lock.Acquire(path + ".lock", true))
        return kRegAccessDenied;
    RemoveLeftoverCopies(path);

    HiveCache& cache = Refresh(hive);
    if (cache.unreadable)
        return kRegAccessDenied;
    long status = change(cache.root);
    if (status != kRegSuccess)
        return status;
    if (cache.damaged) {
        // Keep what could not be read instead of silently dropping it.
        AtomicReplaceFile(path + ".damaged", cache.damagedBytes, 0600);
    }
    if (!AtomicReplaceFile(path, reg::FormatHive(cache.root, hive), fileMode)) {
        // The tree no longer matches the file: read the file again next time.
        cache.loaded = false;
        return kRegAccessDenied;
    }
    cache.damaged = false;
    cache.damagedBytes.clear();
    cache.stamp = StampOf(path);
    return kRegSuccess;
}

}  // namespace

struct RegKey::State {
    Hive hive = Hive::CurrentUser;
    std::vector<std::string> parts;
    std::string path;
};

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;

long RegKey::Create(Hive hive, const std::string& path)
{
    Close();
    std::vector<std::string> parts;
    if (!SplitPath(path, parts))
        return kRegInvalidParameter;
    std::lock_guard guard(g_mutex);
    HiveCache& cache = Refresh(hive);
    if (!FindNode(cache.root, parts)) {
        long status = Mutate(hive, [&](Node& root) {
            EnsureNode(root, parts);
            return kRegSuccess;
        });
        if (status != kRegSuccess)
            return status;
    }
    m_state = std::make_unique<State>();
    m_state->hive = hive;
    m_state->path = JoinStored(CacheOf(hive).root, parts);
    m_state->parts = std::move(parts);
    return kRegSuccess;
}

long RegKey::Create(const RegKey& parent, const std::string& subPath)
{
    if (!parent.IsOpen())
        return kRegInvalidHandle;
    return Create(parent.hive(), parent.path() + "\\" + subPath);
}

long RegKey::Open(Hive hive, const std::string& path)
{
    Close();
    std::vector<std::string> parts;
    if (!SplitPath(path, parts))
        return kRegNotFound;
    std::lock_guard guard(g_mutex);
    HiveCache& cache = Refresh(hive);
    if (!FindNode(cache.root, parts))
        return kRegNotFound;
    m_state = std::make_unique<State>();
    m_state->hive = hive;
    m_state->path = JoinStored(cache.root, parts);
    m_state->parts = std::move(parts);
    return kRegSuccess;
}

long RegKey::Open(const RegKey& parent, const std::string& subPath)
{
    if (!parent.IsOpen())
        return kRegInvalidHandle;
    return Open(parent.hive(), parent.path() + "\\" + subPath);
}

void RegKey::Close()
{
    m_state.reset();
}

bool RegKey::IsOpen() const
{
    return m_state != nullptr;
}

long RegKey::QueryValue(const std::string& name, RegValue& out) const
{
    if (!IsOpen())
        return kRegInvalidHandle;
    std::lock_guard guard(g_mutex);
    Node* node = FindNode(Refresh(m_state->hive).root, m_state->parts);
    if (!node)
        return kRegNotFound;
    auto it = node->values.find(FoldName(name));
    if (it == node->values.end())
        return kRegNotFound;
    out = it->second.value;
    return kRegSuccess;
}

namespace {

long SetValue(Hive hive, const std::vector<std::string>& parts, const std::string& name, const RegValue& value)
{
    if (!ValidValueName(name))
        return kRegInvalidParameter;
    std::lock_guard guard(g_mutex);
    return Mutate(hive, [&](Node& root) {
        // Another process may have removed the key meanwhile; the write
        // brings it back rather than losing the value.
        Node* node = EnsureNode(root, parts);
        auto& slot = node->values[FoldName(name)];
        if (slot.name.empty())
            slot.name = name;
        slot.value = value;
        return kRegSuccess;
    });
}

}  // namespace

long RegKey::SetString(const std::string& name, const std::string& text)
{
    if (!IsOpen())
        return kRegInvalidHandle;
    RegValue value;
    value.type = RegType::String;
    value.text = text;
    return SetValue(m_state->hive, m_state->parts, name, value);
}

long RegKey::SetDword(const std::string& name, std::uint32_t dword)
{
    if (!IsOpen())
        return kRegInvalidHandle;
    RegValue value;
    value.type = RegType::Dword;
    value.dword = dword;
    return SetValue(m_state->hive, m_state->parts, name, value);
}

long RegKey::DeleteValue(const std::string& name)
{
    if (!IsOpen())
        return kRegInvalidHandle;
    std::lock_guard guard(g_mutex);
    {
        Node* node = FindNode(Refresh(m_state->hive).root, m_state->parts);
        if (!node || !node->values.count(FoldName(name)))
            return kRegNotFound;
    }
    return Mutate(m_state->hive, [&](Node& root) {
        Node* node = FindNode(root, m_state->parts);
        if (!node || node->values.erase(FoldName(name)) == 0)
            return kRegNotFound;
        return kRegSuccess;
    });
}

long RegKey::DeleteTree(const std::string& subPath)
{
    if (!IsOpen())
        return kRegInvalidHandle;
    std::vector<std::string> sub;
    if (!SplitPath(subPath, sub))
        return kRegNotFound;
    std::vector<std::string> target = m_state->parts;
    target.insert(target.end(), sub.begin(), sub.end());
    std::lock_guard guard(g_mutex);
    if (!FindNode(Refresh(m_state->hive).root, target))
        return kRegNotFound;
    return Mutate(m_state->hive, [&](Node& root) {
        Node* node = FindNode(root, target);
        if (!node)
            return kRegNotFound;
        if (sub.empty()) {
            // No subkey named: empty this key, as RegDeleteTree does.
            node->values.clear();
            node->children.clear();
        } else {
            std::vector<std::string> parentParts(target.begin(), target.end() - 1);
            FindNode(root, parentParts)->children.erase(FoldName(target.back()));
        }
        return kRegSuccess;
    });
}

long RegKey::Flush()
{
    // Every change is already on disk (written and synced when it was made).
    return IsOpen() ? kRegSuccess : kRegInvalidHandle;
}

std::vector<std::string> RegKey::SubKeyNames() const
{
    std::vector<std::string> names;
    if (!IsOpen())
        return names;
    std::lock_guard guard(g_mutex);
    if (Node* node = FindNode(Refresh(m_state->hive).root, m_state->parts)) {
        for (const auto& [folded, child] : node->children)
            names.push_back(child->name);
    }
    return names;
}

std::vector<std::string> RegKey::ValueNames() const
{
    std::vector<std::string> names;
    if (!IsOpen())
        return names;
    std::lock_guard guard(g_mutex);
    if (Node* node = FindNode(Refresh(m_state->hive).root, m_state->parts)) {
        for (const auto& [folded, entry] : node->values)
            names.push_back(entry.name);
    }
    return names;
}

Hive RegKey::hive() const
{
    return m_state ? m_state->hive : Hive::CurrentUser;
}

const std::string& RegKey::path() const
{
    static const std::string empty;
    return m_state ? m_state->path : empty;
}

std::string HiveFilePath(Hive hive)
{
    const std::string name = std::string(reg::HiveRootName(hive)) + ".reg";
    if (hive == Hive::LocalMachine)
        return FirstConfigDir() + "/Kelmora/registry/" + name;
    return AppConfigDir() + "/registry/" + name;
}

void ResetRegistryCache()
{
    std::lock_guard guard(g_mutex);
    for (HiveCache& cache : g_hives)
        cache = HiveCache{};
}

}  // namespace platform
