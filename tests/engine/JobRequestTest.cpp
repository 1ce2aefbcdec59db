// A command line read into a request: the item, the direction its switches
// name, and nothing for a line without an item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/JobRequest.h"
#include "engine/JobTexts.h"

using engine::Direction;
using engine::JobOrigin;
using engine::JobRequest;

// Each case is one line as a launcher passes it, with the program's path in quotes first. A quoted
// value is taken whole, so switch-like text inside it, as "-show -path:y" in the fifth case, stays
// part of the path and leaves the direction set by -hide.
TEST(JobRequest, ReadsTheItemAndTheDirectionOfACommandLine)
{
    struct Case { const char* line; const char* path; Direction direction; };
    // The fourth case names -HIDE and -show together and expects FromDisk, the same direction as a
    // line with no switch. The sixth case has no blank after the program's path and keeps the
    // colon inside "/a:b/c". The seventh case shows that an empty quoted path still makes a
    // request.
    const Case cases[] = {
        {"\"/usr/bin/tervax\" -path:\"/a b/c\"", "/a b/c", Direction::FromDisk},
        {"\"/usr/bin/tervax\" -hide -path:\"/a b/c\"", "/a b/c", Direction::Lock},
        {"\"/usr/bin/tervax\" -show -path:\"/a b/c.____dwl\"", "/a b/c.____dwl", Direction::Unlock},
        {"\"/usr/bin/tervax\" -HIDE -show -path:\"/x\"", "/x", Direction::FromDisk},
        {"\"/usr/bin/tervax\" -hide -path:\"/x/-show -path:y\"", "/x/-show -path:y", Direction::Lock},
        {"\"/usr/bin/tervax\"-path:\"/a:b/c\"", "/a:b/c", Direction::FromDisk},
        {"\"/usr/bin/tervax\" -path:\"\"", "", Direction::FromDisk},
    };
    for (const auto& c : cases) {
        const auto request = JobRequest::FromCommandLine(c.line, JobOrigin::CommandLine);
        // ASSERT_TRUE ends the test at the first case that gives no request, before `request->`
        // reads an empty result. The line goes into the failure text to show which case it was.
        ASSERT_TRUE(request) << c.line;
        EXPECT_EQ(request->path, c.path) << c.line;
        EXPECT_EQ(request->direction, c.direction) << c.line;
        EXPECT_EQ(request->origin, JobOrigin::CommandLine);
    }
    // A line with switches but no -path: gives no request at all, unlike the empty quoted path
    // above, which gives a request with an empty path.
    EXPECT_FALSE(JobRequest::FromCommandLine("\"/usr/bin/tervax\" -hide", JobOrigin::CommandLine));
    EXPECT_FALSE(JobRequest::FromCommandLine("\"/usr/bin/tervax\" -startup", JobOrigin::CommandLine));
}

// AllFromCommandLine gives one request per -path:, in line order. All of them share the one
// direction the line's switches name, wherever those switches stand: in the last case -show comes
// after the first path and still turns both requests to Unlock.
TEST(JobRequest, ASelectionIsOneRequestPerItem)
{
    // As a copy rebuilds its argv: a value with a blank in quotes.
    struct Case { std::string line; std::vector<std::string> paths; Direction direction; };
    const std::string p = "\"/usr/bin/tervax\"";
    // An unquoted value ends at the next blank, so "-hide" inside "/x/-hide" is part of a path and
    // the third case stays FromDisk. -PATH: in capitals is read as -path:, and -startup alone
    // gives an empty list.
    const Case cases[] = {
        {p + " -path:/a", {"/a"}, Direction::FromDisk},
        {p + " -startup", {}, Direction::FromDisk},
        {p + " -path:/a -path:\"/b c\" -PATH:/x/-hide", {"/a", "/b c", "/x/-hide"}, Direction::FromDisk},
        {p + " -hide -path:/a -path:/b", {"/a", "/b"}, Direction::Lock},
        {p + " -path:/a -show -path:/b", {"/a", "/b"}, Direction::Unlock},
    };
    for (const auto& c : cases) {
        const auto requests = JobRequest::AllFromCommandLine(c.line, JobOrigin::CommandLine);
        std::vector<std::string> paths;
        for (const auto& request : requests) {
            paths.push_back(request.path);
            EXPECT_EQ(request.direction, c.direction) << c.line;
            // None of these paths ends in the archive suffix, so each request's derived plain name
            // is its path unchanged.
            EXPECT_EQ(request.paths.plain, request.path) << c.line;
        }
        EXPECT_EQ(paths, c.paths) << c.line;
    }
}

TEST(JobRequest, DerivesTheItemsNamesOnce)
{
    // For derives all three names from one path. "/data/say \"hi\".____dwl" loses ".____dwl" in
    // its plain name and keeps it in its archive name, and its parent is "/data". The quotes
    // inside the name are kept as they are.
    const auto request = JobRequest::For("/data/say \"hi\".____dwl", Direction::Unlock, JobOrigin::MainWindow);
    EXPECT_EQ(request.paths.plain, "/data/say \"hi\"");
    EXPECT_EQ(request.paths.archive, "/data/say \"hi\".____dwl");
    EXPECT_EQ(request.paths.parent, "/data");
    // An empty path gives an empty plain name rather than failing.
    EXPECT_EQ(JobRequest::For("", Direction::Lock, JobOrigin::Console).paths.plain, "");
}

TEST(JobOutcome, OnlyTheStateAskedForCountsAsHolding)
{
    using namespace engine::outcome;
    const engine::JobPaths paths = engine::JobPaths::From("/d/x");
    // These four outcomes count as holding because the state asked for is in place, whether the
    // job made it or found it.
    for (const auto& held : {LockComplete(), UnlockComplete(), AlreadyLocked(), NotLocked()})
        EXPECT_TRUE(held.StateHolds()) << held.text;
    // This Failed carries the lock-complete text in its message, which shows that StateHolds
    // depends on the kind of outcome, not on its text.
    const engine::JobOutcome others[] = {NothingToDo(), Aborted(), BothExist(paths),
                                         Failed("Failed: " + std::string(engine::kLockComplete))};
    for (const auto& other : others)
        EXPECT_FALSE(other.StateHolds()) << other.text;
    // AlreadyLocked holds the state but is not Succeeded, so neither check can stand in for the
    // other.
    EXPECT_TRUE(LockComplete().Succeeded());
    EXPECT_FALSE(AlreadyLocked().Succeeded());
}
