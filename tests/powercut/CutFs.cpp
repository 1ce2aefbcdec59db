// tervax-cutfs: a test file system that forgets what was never made durable.
//
// It loads a store folder into memory, mounts it, and serves every change
// from memory while tracking, per file and folder, the last state that a
// sync made durable. On a simulated power cut it writes only that durable
// state back to the store, kills the process that was working, and refuses
// every later request; on a clean unmount it writes the current state.
//
//   tervax-cutfs [options] STORE MOUNTPOINT
//     --mode data     unsynced file data (and its mode and times) is lost;
//                     names and folders survive a cut
//     --mode dirs     in addition, creations, renames and deletions in a
//                     folder since that folder's last fsync are lost
//     --cut-before N  cut just before the N-th changing request; a number
//                     past the last one cuts at unmount
//     --stats FILE    writes "ops N", "syncs I J ..." and "cut yes|no"
//     --trace FILE    writes one line per changing request: "N what path"
//     --refuse-noreplace  answers EINVAL to rename with RENAME_NOREPLACE,
//                     as ntfs-3g and FUSE exFAT/FAT do
//     --refuse-dirsync    answers EINVAL to a folder's fsync, as some of
//                     those do
//     --fat           behaves as FAT does: names holding any of :?*<>|"
//                     or a backslash or control characters are refused
//                     (EINVAL), links (symbolic and hard) are refused
//                     (EPERM), every file and folder has mode 0755, and a
//                     mode change other than of the write bits is refused
//                     (EPERM)
//
// A file's mode and times are durable with its fsync (fdatasync keeps only
// its bytes); a folder's with its own fsync. Inode numbers outlive a cut
// (kept in STORE.inodes); the device number, as with some disks across a
// reboot, is new at every mount.
//
// The kernel does not pass syncfs(2) on to a FUSE file system, so
// libcutfs_syncfs.so (preloaded into the program under test) reports it as
// a read of the extended attribute "user.cutfs.syncfs".
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// OpGetxattr compares every requested attribute name against this one and treats a read of it as a
// syncfs.
constexpr const char* kSyncfsAttr = "user.cutfs.syncfs";

// A node's mode, owner and times. Each Node keeps one live copy and one durable copy, and Save
// writes one of the two into the store.
struct Attr {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    timespec atime{};
    timespec mtime{};
    timespec ctime{};
};

using Entries = std::map<std::string, fuse_ino_t>;

// One inode. The live fields change with each request; the durable* fields hold what a cut writes
// back and are copied from the live ones only by CommitNode, NamesChanged under --mode data,
// NewNode, and loading.
struct Node {
    Attr attr;
    std::string data;  // file bytes or link target
    Entries entries;   // a folder's names
    // Counts names for files and links only; StatOf works out a folder's link count from its
    // subfolders instead.
    nlink_t links = 0;
    // Set on creation and rename and left as it is by unlink. PathOf, the ".." of OpOpendir and
    // the below-itself check of OpRename read it.
    fuse_ino_t parent = 0;  // last known place, for the trace only
    std::string name;
    // What survives a cut.
    Attr durableAttr;
    std::string durableData;
    Entries durableEntries;
};

// Data: changes to a folder's names are durable at once. Dirs: they become durable only with that
// folder's fsync or a syncfs.
enum class Mode { Data, Dirs };

// A folder listing is taken when the folder is opened.
struct Listing {
    // Name, number and mode as they were at opendir; later changes to the folder do not show in an
    // open listing.
    struct Item {
        std::string name;
        fuse_ino_t ino;
        mode_t mode;
    };
    std::vector<Item> items;
};

// The whole file system. fuse_session_loop serves one request at a time, so every handler uses it
// without locks.
struct State {
    Mode mode = Mode::Dirs;
    // Nodes are never removed, so a number once given is never reused and a removed file stays
    // readable through its inode.
    std::vector<std::unique_ptr<Node>> nodes;  // index = inode number; 0 unused
    std::string store;
    // 0 means no cut: ops is raised before it is compared, so the first request is number 1 and
    // never matches 0.
    long long cutBefore = 0;
    long long ops = 0;
    // The request numbers of fsync, fsyncdir and syncfs, written to the stats file.
    std::vector<long long> syncs;
    bool cut = false;
    bool refuseNoReplace = false;
    bool refuseDirsync = false;
    bool fat = false;
    std::unique_ptr<std::ofstream> trace;
    // Open folder listings by handle; a cut can leave some never released.
    std::map<uint64_t, Listing> listings;
    // Raised before each use, so listing handles start at 1.
    uint64_t lastListing = 0;
};

State g;

timespec Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Null for a number past the end or for a slot never used, such as 0.
Node* Get(fuse_ino_t ino)
{
    return ino < g.nodes.size() ? g.nodes[ino].get() : nullptr;
}

// Places a node under a given number, or under the next free one.
fuse_ino_t Add(std::unique_ptr<Node> node, fuse_ino_t wanted = 0)
{
    // A wanted number that is 0 or already taken gives way to the next one past the end, never
    // below 2 since 1 is the root. With 5 slots and slot 3 taken, wanting 3 gives 5; wanting 9
    // grows the table to 10 slots and leaves 5 to 8 empty.
    if (wanted == 0 || (wanted < g.nodes.size() && g.nodes[wanted])) {
        wanted = std::max<fuse_ino_t>(g.nodes.size(), 2);
    }
    if (g.nodes.size() <= wanted)
        g.nodes.resize(wanted + 1);
    g.nodes[wanted] = std::move(node);
    return wanted;
}

std::string PathOf(fuse_ino_t ino)
{
    std::string path;
    // The walk ends at the root, at a missing node, or after 256 steps, so a parent chain that
    // loops still ends. The root alone gives "/".
    for (int depth = 0; ino > 1 && depth < 256; ++depth) {
        const Node* node = Get(ino);
        if (!node)
            break;
        path = "/" + node->name + path;
        ino = node->parent;
    }
    return path.empty() ? "/" : path;
}

// ---- the store on disk -------------------------------------------------

void Fail(const std::string& what)
{
    // Reads errno, so it must be called right after the call that failed.
    throw std::runtime_error(what + ": " + std::strerror(errno));
}


// The names in an open folder of the store, without "." and "..".
std::vector<std::string> NamesIn(int fd)
{
    // The copy is handed over because closedir closes the descriptor given to fdopendir; the
    // caller keeps its own fd open.
    const int copy = ::dup(fd);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir)
        Fail("cannot read the store");
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// FAT has no Unix modes: what it shows comes from the mount's options.
mode_t FatMode(mode_t mode)
{
    // Only files and folders are shown as 0755, keeping their type bits; links and other kinds
    // keep their mode. For example 0100600 becomes 0100755.
    return g.fat && (S_ISREG(mode) || S_ISDIR(mode)) ? (mode & S_IFMT) | 0755 : mode;
}

// Whether FAT could hold the name.
bool FatRefusesName(const char* name)
{
    // The cast keeps bytes of 0x80 and up from counting as control characters; the loop stops at
    // the NUL, so strchr is never asked about it.
    for (const char* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || std::strchr(":?*<>|\"\\", *p))
            return true;
    return false;
}

Attr AttrOf(const struct stat& st)
{
    // FatMode is applied while loading too, so under --fat the loaded files show 0755 from the
    // start.
    return {FatMode(st.st_mode), st.st_uid, st.st_gid, st.st_atim, st.st_mtim, st.st_ctim};
}

// A real file system keeps its inode numbers across a power cut, so the
// numbers are kept beside the store ("number path" lines, NUL-ended) and
// given again at the next mount.
std::string NumbersFile()
{
    return g.store + ".inodes";
}

// Reads the store into g.nodes depth-first, reusing the inode numbers kept in NumbersFile where it
// can.
struct Loader {
    // Keys are paths from the store folder with a leading slash, such as "/a/b", as Writer records
    // them.
    std::map<std::string, fuse_ino_t> numbers;           // kept from the last unmount or cut
    // Only regular files are entered, so only they come back as one node under several names.
    std::map<std::pair<dev_t, ino_t>, fuse_ino_t> seen;  // hard links within the store

    void Folder(int fd, fuse_ino_t ino, const std::string& prefix)
    {
        for (const auto& name : NamesIn(fd)) {
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                Fail("cannot read " + name);
            // At fills a folder child's own entries before returning, so the whole subtree is
            // built before it is linked in here.
            const fuse_ino_t child = At(fd, name, st, prefix + "/" + name);
            Node* node = Get(child);
            node->parent = ino;
            node->name = name;
            Get(ino)->entries[name] = child;
        }
    }

    fuse_ino_t At(int dirFd, const std::string& name, const struct stat& st, const std::string& path)
    {
        if (!S_ISDIR(st.st_mode)) {
            // A file already seen under another name gets one more link instead of a second node.
            const auto found = seen.find({st.st_dev, st.st_ino});
            if (found != seen.end()) {
                ++Get(found->second)->links;
                return found->second;
            }
        }
        auto node = std::make_unique<Node>();
        node->attr = AttrOf(st);
        node->links = 1;
        Node* raw = node.get();
        const auto number = numbers.find(path);
        // The kept number is used when it is still free; otherwise Add gives the next one past the
        // end.
        const fuse_ino_t ino = Add(std::move(node), number == numbers.end() ? 0 : number->second);
        if (S_ISLNK(st.st_mode)) {
            // One byte more than the stated size; readlinkat writes no NUL, so only n bytes are
            // kept.
            std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
            const ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
            if (n < 0)
                Fail("cannot read the link " + name);
            raw->data.assign(target.data(), static_cast<size_t>(n));
        } else if (S_ISREG(st.st_mode)) {
            // O_NOFOLLOW matches the earlier lstat: the entry must still be the regular file that
            // was seen.
            const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                Fail("cannot open " + name);
            char buffer[65536];
            ssize_t n = 0;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                raw->data.append(buffer, static_cast<size_t>(n));
            ::close(fd);
            if (n < 0)
                Fail("cannot read " + name);
            // Recorded only after the bytes are read, so a later name of the same file finds a
            // complete node.
            seen[{st.st_dev, st.st_ino}] = ino;
        } else if (S_ISDIR(st.st_mode)) {
            const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                Fail("cannot open the folder " + name);
            Folder(fd, ino, path);
            ::close(fd);
        }
        // What was loaded counts as durable, so a cut before any sync gives back the store as it
        // was. This comes after Folder has filled the entries, so a folder's durable names are
        // complete.
        raw->durableAttr = raw->attr;
        raw->durableData = raw->data;
        raw->durableEntries = raw->entries;
        return ino;
    }
};

void Load()
{
    Loader loader;
    fuse_ino_t highest = 1;
    std::ifstream numbers(NumbersFile());
    std::string line;
    // Entries end with NUL rather than a newline because a path may hold a newline; each is
    // "number path".
    while (std::getline(numbers, line, '\0')) {
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        // stoull throws on a line not starting with digits; main catches that as a load failure.
        const fuse_ino_t number = std::stoull(line.substr(0, space));
        loader.numbers[line.substr(space + 1)] = number;
        highest = std::max(highest, number);
    }
    // Numbers not kept come after every kept one.
    g.nodes.clear();
    // Every kept number gets a slot, and the first number not kept is the one after the highest:
    // with 40 the highest, the table has 41 slots and a new path gets 41.
    g.nodes.resize(highest + 1);
    const int fd = ::open(g.store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        Fail("cannot open the store " + g.store);
    auto root = std::make_unique<Node>();
    root->attr = AttrOf(st);
    root->links = 1;
    // The root is always number 1, the number FUSE uses for the mounted root.
    g.nodes[1] = std::move(root);
    loader.Folder(fd, 1, "");
    ::close(fd);
    Node* top = Get(1);
    // At is never called for the root, so its durable fields are set here.
    top->durableAttr = top->attr;
    top->durableEntries = top->entries;
}

// Empties a store folder depth-first, leaving the folder itself in place.
void ClearFolder(int fd)
{
    for (const auto& name : NamesIn(fd)) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            Fail("cannot read " + name);
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(fd, name.c_str(), 0700, 0);
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                Fail("cannot open " + name);
            ClearFolder(sub);
            ::close(sub);
        }
        // A folder is removed only after its content, which ClearFolder has just removed.
        if (::unlinkat(fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
            Fail("cannot remove " + name);
    }
}

// Writes mode, owner and times onto a store entry. Only root may give files to other owners. A
// link's mode cannot be set, so it is skipped for links, and AT_SYMLINK_NOFOLLOW sets the link's
// own times.
void ApplyAttr(int dirFd, const std::string& name, const Attr& attr, bool link)
{
    if (::geteuid() == 0)
        ::fchownat(dirFd, name.c_str(), attr.uid, attr.gid, AT_SYMLINK_NOFOLLOW);
    if (!link && ::fchmodat(dirFd, name.c_str(), attr.mode & 07777, 0) != 0)
        Fail("cannot set the mode of " + name);
    const timespec times[2] = {attr.atime, attr.mtime};
    if (::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        Fail("cannot set the times of " + name);
}

// Writes the durable or the live tree into an emptied store and collects the inode numbers for
// NumbersFile.
struct Writer {
    bool durable;
    // The first name written for each file, so its later names become hard links to it. The folder
    // descriptor is duplicated and stays open until the destructor so that linkat can still reach
    // it.
    std::map<fuse_ino_t, std::pair<int, std::string>> written;  // file -> first place (folder fd kept open)
    std::vector<int> fds;
    // The folders on the way down; a folder already on it is skipped, so a loop of names cannot
    // recurse forever.
    std::vector<fuse_ino_t> path;  // folders being written, against cycles
    std::string numbers;           // what NumbersFile() holds

    ~Writer()
    {
        for (int fd : fds)
            ::close(fd);
    }

    void Folder(int fd, fuse_ino_t ino, const std::string& prefix)
    {
        path.push_back(ino);
        const Node& folder = *Get(ino);
        for (const auto& [name, child] : durable ? folder.durableEntries : folder.entries) {
            const Node& node = *Get(child);
            // The number is recorded before any skip below, so even a skipped folder keeps its
            // number for the next load.
            numbers += std::to_string(child) + " " + prefix + "/" + name + '\0';
            const Attr& attr = durable ? node.durableAttr : node.attr;
            const std::string& data = durable ? node.durableData : node.data;
            if (S_ISDIR(attr.mode)) {
                bool cycle = false;
                for (fuse_ino_t up : path)
                    cycle = cycle || up == child;
                if (cycle)
                    continue;
                // Created as 0700 so that its content can be written. The real mode and times
                // follow only after the content, so adding children does not change the folder's
                // times afterwards.
                if (::mkdirat(fd, name.c_str(), 0700) != 0)
                    Fail("cannot create " + name);
                const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0)
                    Fail("cannot open " + name);
                Folder(sub, child, prefix + "/" + name);
                ::close(sub);
                ApplyAttr(fd, name, attr, false);
            } else if (S_ISLNK(attr.mode)) {
                if (::symlinkat(data.c_str(), fd, name.c_str()) != 0)
                    Fail("cannot create the link " + name);
                ApplyAttr(fd, name, attr, true);
            } else if (S_ISREG(attr.mode)) {
                const auto first = written.find(child);
                if (first != written.end()) {
                    if (::linkat(first->second.first, first->second.second.c_str(), fd, name.c_str(), 0) != 0)
                        Fail("cannot link " + name);
                    continue;
                }
                // O_EXCL because the store was just emptied; the file's own mode replaces 0600
                // once its bytes are written.
                const int out = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (out < 0)
                    Fail("cannot create " + name);
                size_t done = 0;
                while (done < data.size()) {
                    const ssize_t n = ::write(out, data.data() + done, data.size() - done);
                    if (n < 0) {
                        ::close(out);
                        Fail("cannot write " + name);
                    }
                    done += static_cast<size_t>(n);
                }
                ::close(out);
                ApplyAttr(fd, name, attr, false);
                const int keep = ::dup(fd);
                fds.push_back(keep);
                written[child] = {keep, name};
            } else {
                // Other kinds, such as FIFOs, are made with device number 0.
                if (::mknodat(fd, name.c_str(), attr.mode, 0) != 0)
                    Fail("cannot create " + name);
                ApplyAttr(fd, name, attr, false);
            }
        }
        path.pop_back();
    }
};

// Replaces the store's content by the durable or the current state.
void Save(bool durable)
{
    const int fd = ::open(g.store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open the store " + g.store);
    // The store is emptied and rewritten whole each time, never patched.
    ClearFolder(fd);
    Writer writer{durable, {}, {}, {}, {}};
    writer.Folder(fd, 1, "");
    // Rewritten on each save, so the next mount gives every path the same number again.
    std::ofstream(NumbersFile(), std::ios::binary | std::ios::trunc) << writer.numbers;
    const Node& root = *Get(1);
    const Attr& attr = durable ? root.durableAttr : root.attr;
    ::fchmod(fd, attr.mode & 07777);
    const timespec times[2] = {attr.atime, attr.mtime};
    ::futimens(fd, times);
    ::close(fd);
}

// ---- the cut -------------------------------------------------------------

// Counts a changing request; false when the power is (now) gone.
bool Step(fuse_req_t req, const char* what, fuse_ino_t ino, const char* name = nullptr, bool sync = false,
          const std::string& more = {})
{
    // After a cut every changing request is refused uncounted, and callers answer EIO.
    if (g.cut)
        return false;
    // The request is counted before the check, so --cut-before 3 applies requests 1 and 2; the
    // third saves the durable state, is not applied, and answers EIO.
    ++g.ops;
    if (sync)
        g.syncs.push_back(g.ops);
    if (g.trace)
        *g.trace << g.ops << ' ' << what << ' ' << PathOf(ino) << (name ? (ino == 1 ? "" : "/") + std::string(name) : "")
                 << more << '\n';
    if (g.ops != g.cutBefore)
        return true;
    g.cut = true;
    try {
        // A failed save is only reported; the cut stays in force.
        Save(true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tervax-cutfs: %s\n", e.what());
    }
    const fuse_ctx* ctx = fuse_req_ctx(req);
    // Kills the process that made the request, never this one; a missing context or pid leaves
    // nobody killed.
    if (ctx && ctx->pid > 0 && ctx->pid != ::getpid())
        ::kill(ctx->pid, SIGKILL);
    return false;
}

// Makes a node's own content and attributes durable.
void CommitNode(Node& node)
{
    // The attributes become durable for every kind; files and links also get their bytes, folders
    // their names below.
    node.durableAttr = node.attr;
    if (!S_ISDIR(node.attr.mode)) {
        node.durableData = node.data;
        return;
    }
    // A rename is durable once its new folder is synced, and then the old
    // name is gone too: a folder never has two places after a cut.
    std::set<fuse_ino_t> arrived;
    // A child arrives when its name is new in the folder or now stands for another node than the
    // durable one.
    for (const auto& [name, child] : node.entries) {
        const auto was = node.durableEntries.find(name);
        if (was == node.durableEntries.end() || was->second != child)
            arrived.insert(child);
    }
    node.durableEntries = node.entries;
    if (arrived.empty())
        return;
    // Every other folder's durable names are scanned, so this costs one pass over all nodes. For
    // example, rename /a/x to /b/y and fsync /b: y arrives, and because live /a no longer holds x
    // for it, x is dropped from /a's durable names.
    for (auto& other : g.nodes) {
        if (!other || other.get() == &node)
            continue;
        for (auto it = other->durableEntries.begin(); it != other->durableEntries.end();) {
            const auto now = other->entries.find(it->first);
            const bool stale = arrived.count(it->second) && (now == other->entries.end() || now->second != it->second);
            it = stale ? other->durableEntries.erase(it) : std::next(it);
        }
    }
}

// Records a change of a folder's names; under --mode data it is durable at once.
void NamesChanged(Node& folder)
{
    // Only the live times change; the folder's durable times wait for its own fsync.
    folder.attr.mtime = folder.attr.ctime = Now();
    if (g.mode == Mode::Data)
        folder.durableEntries = folder.entries;
}

// ---- requests --------------------------------------------------------------

struct stat StatOf(fuse_ino_t ino, const Node& node)
{
    // Builds what getattr, lookup and create report from the live fields only.
    struct stat st {};
    st.st_ino = ino;
    st.st_mode = node.attr.mode;
    st.st_uid = node.attr.uid;
    st.st_gid = node.attr.gid;
    st.st_atim = node.attr.atime;
    st.st_mtim = node.attr.mtime;
    st.st_ctim = node.attr.ctime;
    st.st_blksize = 4096;
    if (S_ISDIR(node.attr.mode)) {
        // A folder counts 2, for its own name and ".", plus one for each subfolder's "..".
        nlink_t links = 2;
        for (const auto& entry : node.entries)
            links += S_ISDIR(Get(entry.second)->attr.mode) ? 1 : 0;
        st.st_nlink = links;
        st.st_size = 4096;
    } else {
        st.st_nlink = node.links;
        st.st_size = static_cast<off_t>(node.data.size());
    }
    // Blocks are 512-byte units rounded up: 1000 bytes give 2.
    st.st_blocks = (st.st_size + 511) / 512;
    return st;
}

void ReplyEntry(fuse_req_t req, fuse_ino_t ino)
{
    // Zero timeouts keep the kernel from caching the entry or its attributes, so every lookup and
    // getattr reaches this process.
    fuse_entry_param entry{};
    entry.ino = ino;
    entry.attr = StatOf(ino, *Get(ino));
    fuse_reply_entry(req, &entry);
}

// Null for a missing node and for one that is not a folder, so callers answer ENOTDIR.
Node* Folder(fuse_ino_t ino)
{
    Node* node = Get(ino);
    return node && S_ISDIR(node->attr.mode) ? node : nullptr;
}

void OpLookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    Node* folder = Folder(parent);
    // Reads after a cut answer EIO without being counted.
    if (g.cut || !folder)
        return (void)fuse_reply_err(req, g.cut ? EIO : ENOTDIR);
    const auto found = folder->entries.find(name);
    if (found == folder->entries.end())
        return (void)fuse_reply_err(req, ENOENT);
    ReplyEntry(req, found->second);
}

void OpGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*)
{
    Node* node = Get(ino);
    if (g.cut || !node)
        return (void)fuse_reply_err(req, g.cut ? EIO : ENOENT);
    const struct stat st = StatOf(ino, *node);
    fuse_reply_attr(req, &st, 0);
}

void OpSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info*)
{
    Node* node = Get(ino);
    if (!node)
        return (void)fuse_reply_err(req, ENOENT);
    // The request is counted before the FAT check below, so a refused mode change still uses up a
    // request number.
    if (!Step(req, "setattr", ino))
        return (void)fuse_reply_err(req, EIO);
    const timespec now = Now();
    // The XOR keeps the bits that change; the mask leaves out the write bits. 0755 to 0555 changes
    // only 0200 and passes, while 0755 to 0700 changes 0055 and is refused.
    if ((to_set & FUSE_SET_ATTR_MODE) && g.fat && ((attr->st_mode ^ node->attr.mode) & 07555))
        return (void)fuse_reply_err(req, EPERM);
    if (to_set & FUSE_SET_ATTR_MODE)
        node->attr.mode = (node->attr.mode & S_IFMT) | (attr->st_mode & 07777);
    if (to_set & FUSE_SET_ATTR_UID)
        node->attr.uid = attr->st_uid;
    if (to_set & FUSE_SET_ATTR_GID)
        node->attr.gid = attr->st_gid;
    if (to_set & FUSE_SET_ATTR_SIZE) {
        // Shrinks the bytes or pads them with NUL bytes.
        node->data.resize(static_cast<size_t>(attr->st_size));
        node->attr.mtime = now;
    }
    if (to_set & FUSE_SET_ATTR_ATIME_NOW)
        node->attr.atime = now;
    else if (to_set & FUSE_SET_ATTR_ATIME)
        node->attr.atime = attr->st_atim;
    if (to_set & FUSE_SET_ATTR_MTIME_NOW)
        node->attr.mtime = now;
    else if (to_set & FUSE_SET_ATTR_MTIME)
        node->attr.mtime = attr->st_mtim;
    // Any setattr changes the change time, whatever it set.
    node->attr.ctime = now;
    const struct stat st = StatOf(ino, *node);
    fuse_reply_attr(req, &st, 0);
}

void OpReadlink(fuse_req_t req, fuse_ino_t ino)
{
    Node* node = Get(ino);
    if (g.cut || !node || !S_ISLNK(node->attr.mode))
        return (void)fuse_reply_err(req, g.cut ? EIO : EINVAL);
    fuse_reply_readlink(req, node->data.c_str());
}

// Creates a name in a folder for a new node; replies with an error when it cannot.
bool NewNode(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, const char* what, fuse_ino_t& ino,
             const std::string& data = {})
{
    Node* folder = Folder(parent);
    if (!folder) {
        fuse_reply_err(req, ENOTDIR);
        return false;
    }
    // Checks and refusals come before Step, so they are not counted and work even after a cut.
    if (folder->entries.count(name)) {
        fuse_reply_err(req, EEXIST);
        return false;
    }
    // Under --fat links are refused with EPERM and bad names with EINVAL.
    if (g.fat && (S_ISLNK(mode) || FatRefusesName(name))) {
        fuse_reply_err(req, S_ISLNK(mode) ? EPERM : EINVAL);
        return false;
    }
    if (!Step(req, what, parent, name)) {
        fuse_reply_err(req, EIO);
        return false;
    }
    const fuse_ctx* ctx = fuse_req_ctx(req);
    auto node = std::make_unique<Node>();
    const timespec now = Now();
    // The new node belongs to the user and group of the process that asked.
    node->attr = {FatMode(mode), ctx->uid, ctx->gid, now, now, now};
    node->data = data;
    node->links = 1;
    node->parent = parent;
    node->name = name;
    // The attributes are durable at once, but the name is durable only as NamesChanged or a later
    // folder sync make it; under --mode dirs an unsynced new file is gone after a cut.
    node->durableAttr = node->attr;
    if (S_ISLNK(mode))
        node->durableData = data;  // a link's target is written with it
    ino = Add(std::move(node));
    folder->entries[name] = ino;
    NamesChanged(*folder);
    return true;
}

void OpMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t)
{
    fuse_ino_t ino = 0;
    if (NewNode(req, parent, name, mode, "mknod", ino))
        ReplyEntry(req, ino);
}

void OpMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode)
{
    fuse_ino_t ino = 0;
    if (NewNode(req, parent, name, S_IFDIR | (mode & 07777), "mkdir", ino))
        ReplyEntry(req, ino);
}

void OpSymlink(fuse_req_t req, const char* link, fuse_ino_t parent, const char* name)
{
    fuse_ino_t ino = 0;
    if (NewNode(req, parent, name, S_IFLNK | 0777, "symlink", ino, link))
        ReplyEntry(req, ino);
}

void OpCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi)
{
    Node* folder = Folder(parent);
    // An existing name makes create an open: O_EXCL fails, and O_TRUNC of a file that has bytes
    // counts as a truncate.
    if (folder && !g.cut) {
        const auto found = folder->entries.find(name);
        if (found != folder->entries.end()) {
            if (fi->flags & O_EXCL)
                return (void)fuse_reply_err(req, EEXIST);
            Node* node = Get(found->second);
            if ((fi->flags & O_TRUNC) && !node->data.empty()) {
                if (!Step(req, "truncate", found->second))
                    return (void)fuse_reply_err(req, EIO);
                node->data.clear();
                node->attr.mtime = node->attr.ctime = Now();
            }
            fuse_entry_param entry{};
            entry.ino = found->second;
            entry.attr = StatOf(found->second, *node);
            // Files get no handle of their own; read and write go by the inode.
            fi->fh = 0;
            return (void)fuse_reply_create(req, &entry, fi);
        }
    }
    fuse_ino_t ino = 0;
    if (!NewNode(req, parent, name, S_IFREG | (mode & 07777), "create", ino))
        return;
    fuse_entry_param entry{};
    entry.ino = ino;
    entry.attr = StatOf(ino, *Get(ino));
    fi->fh = 0;
    fuse_reply_create(req, &entry, fi);
}

// Removes a name; the node stays while something holds it open (nodes are
// never freed, which is fine for a test's lifetime).
void OpUnlinkOrRmdir(fuse_req_t req, fuse_ino_t parent, const char* name, bool folderWanted)
{
    Node* folder = Folder(parent);
    if (!folder)
        return (void)fuse_reply_err(req, ENOTDIR);
    const auto found = folder->entries.find(name);
    if (found == folder->entries.end())
        return (void)fuse_reply_err(req, ENOENT);
    Node* node = Get(found->second);
    const bool isFolder = S_ISDIR(node->attr.mode);
    if (folderWanted && !isFolder)
        return (void)fuse_reply_err(req, ENOTDIR);
    if (!folderWanted && isFolder)
        return (void)fuse_reply_err(req, EISDIR);
    // Only an empty folder can be removed.
    if (isFolder && !node->entries.empty())
        return (void)fuse_reply_err(req, ENOTEMPTY);
    if (!Step(req, folderWanted ? "rmdir" : "unlink", parent, name))
        return (void)fuse_reply_err(req, EIO);
    // Never below zero. The node stays in g.nodes, so anything still using its number reads on;
    // under --mode dirs the name is still durable until the folder is synced.
    if (node->links > 0)
        --node->links;
    node->attr.ctime = Now();
    folder->entries.erase(found);
    NamesChanged(*folder);
    fuse_reply_err(req, 0);
}

void OpUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) { OpUnlinkOrRmdir(req, parent, name, false); }
void OpRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) { OpUnlinkOrRmdir(req, parent, name, true); }

void OpRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent, const char* newname,
              unsigned int flags)
{
    Node* from = Folder(parent);
    Node* to = Folder(newparent);
    if (!from || !to)
        return (void)fuse_reply_err(req, ENOTDIR);
    // Only RENAME_NOREPLACE is known; any other flag is refused.
    if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE))
        return (void)fuse_reply_err(req, EINVAL);
    if ((flags & RENAME_NOREPLACE) && g.refuseNoReplace)
        return (void)fuse_reply_err(req, EINVAL);
    if (g.fat && FatRefusesName(newname))
        return (void)fuse_reply_err(req, EINVAL);
    const auto found = from->entries.find(name);
    if (found == from->entries.end())
        return (void)fuse_reply_err(req, ENOENT);
    const fuse_ino_t ino = found->second;
    Node* node = Get(ino);
    const auto target = to->entries.find(newname);
    if (target != to->entries.end()) {
        if (flags & RENAME_NOREPLACE)
            return (void)fuse_reply_err(req, EEXIST);
        // Both names already stand for the same node, so the rename succeeds without a change and
        // without being counted.
        if (target->second == ino)
            return (void)fuse_reply_err(req, 0);
        Node* old = Get(target->second);
        // A folder cannot replace a file (ENOTDIR), and a file cannot replace a folder (EISDIR).
        if (S_ISDIR(old->attr.mode) != S_ISDIR(node->attr.mode))
            return (void)fuse_reply_err(req, S_ISDIR(old->attr.mode) ? EISDIR : ENOTDIR);
        if (S_ISDIR(old->attr.mode) && !old->entries.empty())
            return (void)fuse_reply_err(req, ENOTEMPTY);
    }
    // A folder cannot move below itself.
    for (fuse_ino_t up = newparent; up > 1; up = Get(up)->parent)
        if (up == ino)
            return (void)fuse_reply_err(req, EINVAL);
    // The new place is added to the trace line after " to ".
    if (!Step(req, "rename", parent, name, false,
              " to " + PathOf(newparent) + (newparent == 1 ? "" : "/") + newname))
        return (void)fuse_reply_err(req, EIO);
    if (target != to->entries.end()) {
        Node* old = Get(target->second);
        // The replaced node loses its name but stays in g.nodes.
        if (old->links > 0)
            --old->links;
    }
    // The old name goes before the new one is set, so a rename within one folder leaves only the
    // new name.
    from->entries.erase(name);
    to->entries[newname] = ino;
    node->parent = newparent;
    node->name = newname;
    node->attr.ctime = Now();
    // Both folders' times change; a rename within one folder changes it once.
    NamesChanged(*from);
    if (to != from)
        NamesChanged(*to);
    fuse_reply_err(req, 0);
}

void OpLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newparent, const char* newname)
{
    Node* node = Get(ino);
    Node* folder = Folder(newparent);
    if (!node || !folder)
        return (void)fuse_reply_err(req, ENOENT);
    // Folders can never get a second name, and under --fat neither can anything else.
    if (S_ISDIR(node->attr.mode) || g.fat)
        return (void)fuse_reply_err(req, EPERM);
    if (folder->entries.count(newname))
        return (void)fuse_reply_err(req, EEXIST);
    if (!Step(req, "link", newparent, newname))
        return (void)fuse_reply_err(req, EIO);
    folder->entries[newname] = ino;
    ++node->links;
    node->attr.ctime = Now();
    NamesChanged(*folder);
    ReplyEntry(req, ino);
}

void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    Node* node = Get(ino);
    if (g.cut || !node)
        return (void)fuse_reply_err(req, g.cut ? EIO : ENOENT);
    // Opening with O_TRUNC is counted as a truncate only when there are bytes to drop.
    if ((fi->flags & O_TRUNC) && !node->data.empty()) {
        if (!Step(req, "truncate", ino))
            return (void)fuse_reply_err(req, EIO);
        node->data.clear();
        node->attr.mtime = node->attr.ctime = Now();
    }
    fi->fh = 0;
    fuse_reply_open(req, fi);
}

void OpRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*)
{
    Node* node = Get(ino);
    if (g.cut || !node)
        return (void)fuse_reply_err(req, g.cut ? EIO : ENOENT);
    // An offset past the end gives zero bytes. With 10 bytes, offset 8 and size 4096, from is 8
    // and 2 bytes come back.
    const size_t from = std::min(node->data.size(), static_cast<size_t>(off));
    const size_t count = std::min(size, node->data.size() - from);
    fuse_reply_buf(req, node->data.data() + from, count);
}

void OpWrite(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off, fuse_file_info*)
{
    Node* node = Get(ino);
    if (!node)
        return (void)fuse_reply_err(req, ENOENT);
    if (!Step(req, "write", ino))
        return (void)fuse_reply_err(req, EIO);
    // A write past the end pads the gap with NUL bytes: writing 3 bytes at offset 10 into a 4-byte
    // file grows it to 13, with bytes 4 to 9 zero.
    const size_t end = static_cast<size_t>(off) + size;
    if (node->data.size() < end)
        node->data.resize(end);
    std::memcpy(node->data.data() + off, buf, size);
    node->attr.mtime = node->attr.ctime = Now();
    fuse_reply_write(req, size);
}

// No handle state exists, so flush and release have nothing to do.
void OpFlushOrRelease(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

void OpFsync(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info*)
{
    Node* node = Get(ino);
    if (!node)
        return (void)fuse_reply_err(req, ENOENT);
    // Counted as a sync even when it is cut.
    if (!Step(req, datasync ? "fdatasync" : "fsync", ino, nullptr, true))
        return (void)fuse_reply_err(req, EIO);
    // fdatasync makes the bytes and the size durable, not the mode or times.
    if (datasync)
        node->durableData = node->data;
    else
        CommitNode(*node);
    fuse_reply_err(req, 0);
}

void OpFsyncdir(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*)
{
    Node* node = Folder(ino);
    if (!node)
        return (void)fuse_reply_err(req, ENOTDIR);
    // The refusal is not counted and commits nothing.
    if (g.refuseDirsync)
        return (void)fuse_reply_err(req, EINVAL);
    if (!Step(req, "fsyncdir", ino, nullptr, true))
        return (void)fuse_reply_err(req, EIO);
    CommitNode(*node);
    fuse_reply_err(req, 0);
}

void OpOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    Node* folder = Folder(ino);
    if (g.cut || !folder)
        return (void)fuse_reply_err(req, g.cut ? EIO : ENOTDIR);
    // The snapshot is kept under a new handle until releasedir; ".." of the root, whose parent is
    // 0, is the root itself.
    Listing& listing = g.listings[++g.lastListing];
    listing.items.push_back({".", ino, S_IFDIR});
    listing.items.push_back({"..", folder->parent ? folder->parent : ino, S_IFDIR});
    for (const auto& [name, child] : folder->entries)
        listing.items.push_back({name, child, Get(child)->attr.mode});
    fi->fh = g.lastListing;
    fuse_reply_open(req, fi);
}

void OpReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi)
{
    if (g.cut)
        return (void)fuse_reply_err(req, EIO);
    const auto found = g.listings.find(fi->fh);
    if (found == g.listings.end())
        return (void)fuse_reply_err(req, EBADF);
    const Listing* listing = &found->second;
    std::vector<char> buffer(size);
    size_t used = 0;
    // off is the index of the next item and each entry carries i + 1 as its offset, so the next
    // call picks up right after the last entry sent.
    for (size_t i = static_cast<size_t>(off); i < listing->items.size(); ++i) {
        const auto& item = listing->items[i];
        struct stat st {};
        st.st_ino = item.ino;
        st.st_mode = item.mode;
        const size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, item.name.c_str(), &st,
                                              static_cast<off_t>(i + 1));
        // fuse_add_direntry gives the size needed even when it does not fit; the loop stops there
        // and the kernel asks again from that offset.
        if (need > size - used)
            break;
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void OpReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi)
{
    g.listings.erase(fi->fh);
    fuse_reply_err(req, 0);
}

// Fixed figures: 2^24 blocks of 4096 bytes (64 GiB), half of them free, and 2^20 inodes.
void OpStatfs(fuse_req_t req, fuse_ino_t)
{
    struct statvfs st {};
    st.f_bsize = st.f_frsize = 4096;
    st.f_blocks = 1u << 24;
    st.f_bfree = st.f_bavail = 1u << 23;
    st.f_files = st.f_ffree = st.f_favail = 1u << 20;
    st.f_namemax = 255;
    fuse_reply_statfs(req, &st);
}

void OpGetxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size)
{
    if (g.cut)
        return (void)fuse_reply_err(req, EIO);
    // Any other attribute is answered as absent.
    if (std::strcmp(name, kSyncfsAttr) != 0)
        return (void)fuse_reply_err(req, ENODATA);
    if (!Step(req, "syncfs", ino, nullptr, true))
        return (void)fuse_reply_err(req, EIO);
    // A syncfs commits every node, folders included, as if each had been given an fsync.
    for (auto& node : g.nodes)
        if (node)
            CommitNode(*node);
    // Size 0 asks only for the length of the value, which is one byte.
    if (size == 0)
        return (void)fuse_reply_xattr(req, 1);
    fuse_reply_buf(req, "1", 1);
}

void OpListxattr(fuse_req_t req, fuse_ino_t, size_t size)
{
    // No attributes are listed, so both the length and the list are empty.
    if (size == 0)
        return (void)fuse_reply_xattr(req, 0);
    fuse_reply_buf(req, nullptr, 0);
}

void OpSetxattr(fuse_req_t req, fuse_ino_t, const char*, const char*, size_t, int) { fuse_reply_err(req, ENOTSUP); }
void OpRemovexattr(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, ENODATA); }
// Always yes unless cut; with default_permissions the kernel checks modes itself.
void OpAccess(fuse_req_t req, fuse_ino_t, int) { fuse_reply_err(req, g.cut ? EIO : 0); }

void OpInit(void*, fuse_conn_info* conn)
{
    // Every write reaches this process at once; nothing waits in the kernel.
    // The kernel applies the umask, as a local file system would.
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_DONT_MASK);
}

int Usage()
{
    std::fputs("usage: tervax-cutfs [--mode data|dirs] [--cut-before N] [--stats FILE] [--trace FILE] [--refuse-noreplace] [--refuse-dirsync] [--fat] STORE MOUNTPOINT\n",
               stderr);
    // Exit code 2 means bad arguments; 1 a failed load or save; 3 a failed FUSE start or mount.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mountpoint;
    std::string stats;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails its test and is then refused by the
        // dash branch.
        const bool hasValue = i + 1 < argc;
        if (arg == "--mode" && hasValue) {
            const std::string mode = argv[++i];
            if (mode != "data" && mode != "dirs")
                return Usage();
            g.mode = mode == "data" ? Mode::Data : Mode::Dirs;
        } else if (arg == "--cut-before" && hasValue) {
            g.cutBefore = std::stoll(argv[++i]);
        } else if (arg == "--stats" && hasValue) {
            stats = argv[++i];
        } else if (arg == "--trace" && hasValue) {
            g.trace = std::make_unique<std::ofstream>(argv[++i]);
        } else if (arg == "--refuse-noreplace") {
            g.refuseNoReplace = true;
        } else if (arg == "--refuse-dirsync") {
            g.refuseDirsync = true;
        } else if (arg == "--fat") {
            g.fat = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            positional.push_back(arg);
        }
    }
    // Exactly STORE and MOUNTPOINT are needed.
    if (positional.size() != 2)
        return Usage();
    g.store = positional[0];
    mountpoint = positional[1];
    try {
        // The store is read before mounting, so nothing is served from a half-loaded tree.
        Load();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tervax-cutfs: %s\n", e.what());
        return 1;
    }

    // The harness going away must not leave a mount behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    fuse_lowlevel_ops ops{};
    ops.init = OpInit;
    ops.lookup = OpLookup;
    ops.getattr = OpGetattr;
    ops.setattr = OpSetattr;
    ops.readlink = OpReadlink;
    ops.mknod = OpMknod;
    ops.mkdir = OpMkdir;
    ops.unlink = OpUnlink;
    ops.rmdir = OpRmdir;
    ops.symlink = OpSymlink;
    ops.rename = OpRename;
    ops.link = OpLink;
    ops.open = OpOpen;
    ops.read = OpRead;
    ops.write = OpWrite;
    ops.flush = OpFlushOrRelease;
    ops.release = OpFlushOrRelease;
    ops.fsync = OpFsync;
    ops.opendir = OpOpendir;
    ops.readdir = OpReaddir;
    ops.releasedir = OpReleasedir;
    ops.fsyncdir = OpFsyncdir;
    ops.statfs = OpStatfs;
    ops.setxattr = OpSetxattr;
    ops.getxattr = OpGetxattr;
    ops.listxattr = OpListxattr;
    ops.removexattr = OpRemovexattr;
    ops.access = OpAccess;
    ops.create = OpCreate;

    // default_permissions makes the kernel check access against the modes reported by getattr.
    std::vector<std::string> fuseArgs{argv[0], "-o", "default_permissions,fsname=cutfs,subtype=cutfs"};
    std::vector<char*> fuseArgv;
    for (auto& arg : fuseArgs)
        fuseArgv.push_back(arg.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fuseArgv.size()), fuseArgv.data());
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);
    if (!session) {
        std::fputs("tervax-cutfs: cannot start a FUSE session\n", stderr);
        return 3;
    }
    if (fuse_set_signal_handlers(session) != 0 || fuse_session_mount(session, mountpoint.c_str()) != 0) {
        fuse_remove_signal_handlers(session);
        fuse_session_destroy(session);
        std::fputs("tervax-cutfs: cannot mount\n", stderr);
        return 3;
    }
    // The "mounted" line tells the harness that the mount is ready; the flush is needed because
    // stdout may be a pipe.
    std::printf("mounted\n");
    std::fflush(stdout);
    // Runs until the mount goes away or a signal ends it.
    const int loop = fuse_session_loop(session);
    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);

    int status = loop == 0 ? 0 : 1;
    try {
        // A cut asked for past the last request happens now.
        if (!g.cut) {
            // With --cut-before 50 and 30 requests, the durable state is saved and the stats say
            // "cut yes"; without --cut-before, the live state is saved.
            g.cut = g.cutBefore > 0;
            Save(g.cut);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tervax-cutfs: %s\n", e.what());
        status = 1;
    }
    // Three lines, such as "ops 30", "syncs 4 12" and "cut no".
    if (!stats.empty()) {
        std::ofstream out(stats);
        out << "ops " << g.ops << "\nsyncs";
        for (long long s : g.syncs)
            out << ' ' << s;
        out << "\ncut " << (g.cut ? "yes" : "no") << '\n';
    }
    return status;
}
