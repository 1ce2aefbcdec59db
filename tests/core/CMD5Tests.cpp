/*
 * Checks CMD5 against the RFC 1321 test suite and against md5sum for inputs of 0 to 200 bytes. It
 * also shows that the C-string form of Compute stops at the first NUL, while the std::string form
 * digests every byte. Results are read through HexDigest, which is null until Compute has run.
 */
#include "core/CMD5.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using tervax::test::runCommand;
using tervax::test::TempDir;
using tervax::test::writeFile;

TEST(CMD5, GivesNothingBeforeCompute)
{
    CMD5 md5;
    EXPECT_EQ(md5.HexDigest(), nullptr);
    EXPECT_EQ(md5.Digest(), nullptr);
}

TEST(CMD5, MatchesTheRfc1321TestSuite)
{
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    CMD5 md5;  // one object, many texts: nothing carries over
    for (const auto& [text, digest] : suite) {
        EXPECT_TRUE(md5.Compute(text));
        ASSERT_NE(md5.HexDigest(), nullptr);
        EXPECT_STREQ(md5.HexDigest(), digest) << '"' << text << '"';
        EXPECT_EQ(std::strlen(md5.HexDigest()), 32u);
    }
}

TEST(CMD5, MatchesMd5sumAcrossEveryBlockBoundary)
{
    // Without md5sum there is nothing to compare against, so the test is skipped rather than
    // failed.
    if (runCommand("command -v md5sum") != 0)
        GTEST_SKIP() << "md5sum is not installed";
    TempDir dir;
    // A fixed seed gives the same inputs on every run, so a failing length can be reproduced.
    std::mt19937 random(1321);
    std::string all;
    std::vector<std::string> inputs;
    // Lengths 0 to 200 cross MD5's 64-byte block boundaries several times, including the lengths
    // just below and above each boundary.
    for (size_t length = 0; length <= 200; ++length) {
        std::string text;
        // Any byte but NUL, which ends the text.
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>(1 + random() % 255);
        writeFile(dir / std::to_string(length), text);
        all += " " + std::to_string(length);
        inputs.push_back(std::move(text));
    }
    std::string output;
    // md5sum prints one line per file, in the order the files are given, each line starting with
    // the 32-character hex digest.
    ASSERT_EQ(runCommand("cd '" + dir.str() + "' && md5sum" + all, &output), 0) << output;
    size_t pos = 0;
    for (size_t length = 0; length <= 200; ++length) {
        const std::string expected = output.substr(pos, 32);
        // Moves pos to the start of the next line.
        pos = output.find('\n', pos) + 1;
        CMD5 md5;
        md5.Compute(inputs[length].c_str());
        EXPECT_EQ(md5.HexDigest(), expected) << "length " << length;
        // The byte form agrees, also for bytes past a NUL.
        CMD5 bytes;
        bytes.Compute(inputs[length]);
        EXPECT_STREQ(bytes.HexDigest(), md5.HexDigest());
    }
}

TEST(CMD5, DigestsBytesAfterANulInItsByteForm)
{
    CMD5 text, bytes;
    text.Compute("abc");
    bytes.Compute(std::string("abc\0def", 7));
    EXPECT_STRNE(text.HexDigest(), bytes.HexDigest());
    EXPECT_EQ(std::string(bytes.HexDigest()).find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
