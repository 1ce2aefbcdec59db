/*
 * Drives platform::SingleInstance in this process and through the single_instance_copy helper,
 * whose path is given by the SINGLE_INSTANCE_COPY macro. Spawn starts the helper with the current
 * environment, and Wait turns its end into an exit code, or 128 plus the signal number. Lines
 * reads back what the first copy appended to the fixture's out file, which is how tests see which
 * copy won and which lines arrived. WaitForFile polls for the helper's .ready marker, so later
 * copies start only once the first one listens. The fixture also works out the socket path that
 * the first copy is expected to bind.
 */
#include "platform/SingleInstance.h"
#include "platform/XdgDirs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so that children inherit the variables the tests set, such as
// XDG_RUNTIME_DIR and TERVAX_TEST_GO.
extern char** environ;

namespace {

using tervax::test::IsolatedHome;
using tervax::test::writeFile;

// Used both as the instance identifier and inside the expected socket file name.
const std::string kId = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

pid_t Spawn(const std::vector<std::string>& args)
{
    // argv[0] is the helper's own path, followed by the given arguments, and a null pointer closes
    // the list as exec requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SINGLE_INSTANCE_COPY));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, SINGLE_INSTANCE_COPY, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A child killed by a signal yields 128 plus that signal's number, the way a shell reports it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool WaitForFile(const std::string& path)
{
    // Up to 3000 checks spaced 10 ms apart, about 30 seconds in all.
    for (int i = 0; i < 3000; ++i) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The helper's path in double quotes, which every expected line begins with.
const std::string kProg = "\"" SINGLE_INSTANCE_COPY "\"";

class SingleInstanceTest : public ::testing::Test {
protected:
    IsolatedHome home;
    std::string out = (home.root() / "received.txt").string();
    // The socket the first copy is expected to listen on, inside the runtime folder.
    std::string sock = (home.runtimeDir() / ("tervax-" + kId + ".sock")).string();
};

TEST_F(SingleInstanceTest, LaterCopiesForwardInOrderAndAreAcknowledged)
{
    // With serve:3 the first copy ends after three forwarded lines.
    pid_t first = Spawn({kId, out, "serve:3"});
    ASSERT_TRUE(WaitForFile(out + ".ready"));
    struct stat st{};
    ASSERT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The socket is accessible to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A long path is carried whole: nothing is cut at 2047 characters.
    const std::string longPath = "/data/" + std::string(5000, 'x') + " end";
    // Each later copy must exit 0, which means its line was forwarded. Its arguments arrive
    // rebuilt, with the path that contains a space wrapped in quotes.
    for (const std::string& arg : {std::string("-path:/a b/one"), std::string("-startup"), "-path:" + longPath})
        EXPECT_EQ(Wait(Spawn({kId, out, "serve:0", "-hide", arg})), 0) << arg;
    EXPECT_EQ(Wait(first), 0);

    // The first copy's own line holds only the program. Forwarded lines keep the order in which
    // the copies ran, one after another.
    const std::vector<std::string> expected = {
        "self " + kProg,
        kProg + " -hide -path:\"/a b/one\"",
        kProg + " -hide -startup",
        kProg + " -hide -path:\"" + longPath + "\"",
    };
    EXPECT_EQ(Lines(out), expected);
    // The first copy removed its socket when it ended.
    EXPECT_NE(lstat(sock.c_str(), &st), 0);
}

// A runtime folder deeper than a socket address holds (a long home path):
// the copies still find each other.
TEST(SingleInstanceLongPath, CopiesMeetUnderARuntimeFolderLongerThanASocketAddress)
{
    IsolatedHome home;
    const std::string deep = (home.root() / std::string(60, 'r') / std::string(60, 'u')).string();
    std::filesystem::create_directories(deep);
    ASSERT_EQ(chmod(deep.c_str(), 0700), 0);
    // The socket path must be longer than sun_path can hold, so the test really covers the long
    // case.
    ASSERT_GT(deep.size() + ("/tervax-" + kId + ".sock").size(), sizeof(sockaddr_un{}.sun_path));
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    const std::string out = (home.root() / "received.txt").string();
    pid_t first = Spawn({kId, out, "serve:1"});
    ASSERT_TRUE(WaitForFile(out + ".ready"));
    EXPECT_EQ(Wait(Spawn({kId, out, "serve:0", "-hide", "-path:/a"})), 0);
    EXPECT_EQ(Wait(first), 0);
    const std::vector<std::string> expected = {"self " + kProg, kProg + " -hide -path:/a"};
    EXPECT_EQ(Lines(out), expected);
}

TEST_F(SingleInstanceTest, TwentyCopiesStartedTogetherElectOneAndDeliverEachLineOnce)
{
    const std::string go = (home.root() / "go").string();
    // Set only while spawning: each copy inherits it and waits for the go file, so all twenty
    // start at once. Unsetting it keeps it from later spawns.
    setenv("TERVAX_TEST_GO", go.c_str(), 1);
    std::vector<pid_t> pids;
    for (int i = 0; i < 20; ++i)
        pids.push_back(Spawn({kId, out, "serve:19", "-path:/items/n" + std::to_string(i)}));
    unsetenv("TERVAX_TEST_GO");
    writeFile(go, "");
    for (pid_t pid : pids)
        EXPECT_EQ(Wait(pid), 0);

    std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 20u);
    // Exactly one self line means exactly one copy was elected.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("self ", 0) == 0; }), 1);
    std::set<std::string> items;
    for (const std::string& line : lines)
        items.insert(line.substr(line.find("-path:")));
    EXPECT_EQ(items.size(), 20u);  // every copy's line, each exactly once
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedFirstCopyIsReplaced)
{
    EXPECT_EQ(Wait(Spawn({kId, out, "crash"})), 3);
    struct stat st{};
    ASSERT_EQ(lstat(sock.c_str(), &st), 0) << "the crashed copy should leave its socket";

    // The crashed copy left its .ready marker behind; removing it makes WaitForFile wait for the
    // new first copy.
    std::remove((out + ".ready").c_str());
    pid_t first = Spawn({kId, out, "serve:1"});
    ASSERT_TRUE(WaitForFile(out + ".ready"));
    EXPECT_EQ(Wait(Spawn({kId, out, "serve:0", "-path:/after/crash"})), 0);
    EXPECT_EQ(Wait(first), 0);
    std::vector<std::string> lines = Lines(out);
    // The lines are the crashed copy's self line, the new first copy's self line, and the
    // forwarded one.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], kProg + " -path:/after/crash");
}

// A minimal client speaking the wire protocol, for use after fork().
// Returns the answer byte, 0 when the connection closed unanswered (or was
// never greeted), -1 when it could not connect.
int RawForward(const char* socketPath, const char* line)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The last byte of sun_path stays zero because addr is zero-initialised and strncpy copies one
    // byte fewer.
    std::strncpy(addr.sun_path, socketPath, sizeof addr.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    // Waits up to 5 seconds for one byte; a timeout, an error or a closed connection all read as
    // 0.
    auto readByte = [fd] {
        pollfd p{fd, POLLIN, 0};
        unsigned char byte = 0;
        if (poll(&p, 1, 5000) != 1 || recv(fd, &byte, 1, 0) != 1)
            return 0;
        return static_cast<int>(byte);
    };
    int answer = 0;
    // The server greets with 'H' first. A request is a 4-byte little-endian length followed by the
    // line, and only the low 16 bits are filled, which is enough for the short lines used here.
    if (readByte() == 'H') {
        const unsigned size = static_cast<unsigned>(std::strlen(line));
        unsigned char header[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8), 0, 0};
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in this process.
        if (send(fd, header, 4, MSG_NOSIGNAL) == 4 && send(fd, line, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size))
            answer = readByte();
    }
    close(fd);
    return answer;
}

TEST_F(SingleInstanceTest, CommandLineFromAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    platform::SingleInstance first;
    // The first copy runs in this process, so the root-only steps below apply to it directly.
    ASSERT_TRUE(first.Create(kId, "\"/prog\""));
    std::vector<std::string> received;
    std::mutex mutex;
    first.SetReceiver([&](const std::string& line) {
        std::lock_guard guard(mutex);
        received.push_back(line);
    });

    // Open the way to the socket, so that only the server's own uid check
    // stands between the other user and the first copy.
    ASSERT_EQ(chmod(home.root().c_str(), 0711), 0);
    ASSERT_EQ(chmod(home.runtimeDir().c_str(), 0711), 0);
    ASSERT_EQ(chmod(sock.c_str(), 0666), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child switches to uid and gid 65534. Groups and gid go first, because once the uid
        // changes the process can no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(90);
        int answer = RawForward(sock.c_str(), "\"/prog\" -path:/from/nobody");
        // Exit 0 means the connection ended with no answer.
        _exit(answer < 0 ? 91 : answer == 0 ? 0 : 92);
    }
    const int result = Wait(child);
    if (result == 90) {
        // The receiver is cleared before skipping, so the listener stops calling into this test's
        // locals.
        first.SetReceiver(nullptr);
        GTEST_SKIP() << "this system does not let the test become another user";
    }
    EXPECT_EQ(result, 0) << "91: could not connect, 92: the other user was answered";

    // The same request from our own uid is served.
    EXPECT_EQ(RawForward(sock.c_str(), "\"/prog\" -path:/from/us"), 'A');
    first.SetReceiver(nullptr);
    // Only the line from our own uid arrived.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "\"/prog\" -path:/from/us");
}

TEST_F(SingleInstanceTest, LinesArrivingBeforeTheReceiverAreKeptInOrder)
{
    platform::SingleInstance first;
    ASSERT_TRUE(first.Create(kId, "\"/prog\""));
    EXPECT_TRUE(first.IsFirstInstance());
    for (const char* line : {"one", "two", "three"}) {
        platform::SingleInstance later;
        // Each later Create returns false and reports the line as forwarded, even though no
        // receiver is set yet.
        EXPECT_FALSE(later.Create(kId, line));
        EXPECT_FALSE(later.IsFirstInstance());
        EXPECT_TRUE(later.Forwarded());
    }
    std::vector<std::string> received;
    // Setting the receiver hands over the held lines in arrival order before SetReceiver returns.
    first.SetReceiver([&](const std::string& line) { received.push_back(line); });
    EXPECT_EQ(received, (std::vector<std::string>{"one", "two", "three"}));
    first.SetReceiver(nullptr);
}

TEST_F(SingleInstanceTest, AFailingReceiverIsReportedAndServingGoesOn)
{
    platform::SingleInstance first;
    ASSERT_TRUE(first.Create(kId, "\"/prog\""));
    std::vector<std::string> received;
    first.SetReceiver([&](const std::string& line) {
        if (line == "bad")
            throw std::runtime_error("cannot take it");
        received.push_back(line);
    });
    platform::SingleInstance bad, good;
    EXPECT_FALSE(bad.Create(kId, "bad"));
    EXPECT_FALSE(bad.Forwarded());  // not acknowledged, and not sent twice
    // The server keeps serving after a receiver throws.
    EXPECT_FALSE(good.Create(kId, "good"));
    EXPECT_TRUE(good.Forwarded());
    first.SetReceiver(nullptr);
    EXPECT_EQ(received, std::vector<std::string>{"good"});
}

std::set<std::string> ThreadIds()
{
    std::set<std::string> ids;
    // Each entry of /proc/self/task names one thread of this process.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

TEST_F(SingleInstanceTest, TheListenerLeavesProcessSignalsToTheProgram)
{
    const std::set<std::string> before = ThreadIds();
    platform::SingleInstance first;
    ASSERT_TRUE(first.Create(kId, "\"/prog\""));
    int listeners = 0;
    for (const std::string& id : ThreadIds()) {
        if (before.count(id))
            continue;
        ++listeners;
        std::ifstream status("/proc/self/task/" + id + "/status");
        std::string line;
        // Skip ahead to the SigBlk line, whose hex mask has bit n-1 set when signal n is blocked.
        while (std::getline(status, line) && line.rfind("SigBlk:", 0) != 0) {
        }
        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        EXPECT_TRUE(blocked & (1ull << (SIGTERM - 1))) << line;
        EXPECT_TRUE(blocked & (1ull << (SIGINT - 1))) << line;
    }
    // Create added exactly one thread, the listener.
    EXPECT_EQ(listeners, 1);
}

TEST_F(SingleInstanceTest, ACopyStartedWhileTheFirstStopsBecomesTheNextFirst)
{
    auto first = std::make_unique<platform::SingleInstance>();
    ASSERT_TRUE(first->Create(kId, "\"/prog\""));
    // After StopServing, any line reaching this receiver fails the test.
    first->SetReceiver([](const std::string&) { ADD_FAILURE() << "a stopping copy took a line"; });
    first->StopServing();

    platform::SingleInstance next;
    bool elected = false;
    // next.Create runs on another thread because it may wait while the stopped first copy still
    // holds its lock.
    std::thread starter([&] { elected = next.Create(kId, "\"/prog\" -path:/x"); });
    // The pause lets Create begin while the old first copy is still alive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.reset();  // the old first copy ends and drops its lock
    starter.join();
    EXPECT_TRUE(elected);
    EXPECT_TRUE(next.IsFirstInstance());
}

}  // namespace
