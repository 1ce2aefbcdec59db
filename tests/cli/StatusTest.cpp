// `status` tells only what it knows: without the password a seal by its
// form, with it whether the seal holds; a file that is no archive is not
// called one. And a strong entry changed after the lock is called so,
// whichever of its parts was changed.
#include "cli/CliTestSupport.h"

namespace clitest {
namespace {

// Runs a Python script over `zip` (sys.argv[1]); its exit code.
int Python(const std::string& script, const fs::path& zip, const std::vector<std::string>& args = {})
{
    TempDir dir("tervax-status-py");
    writeFile(dir / "script.py", script);
    std::string command = "python3 '" + (dir / "script.py").string() + "' '" + zip.string() + "'";
    for (const auto& arg : args)
        command += " '" + arg + "'";
    std::string output;
    return runCommand(command + " 2>&1", &output);
}

// The archive's end record with no comment: the seal taken off, nothing else.
constexpr const char* kStripSeal = R"(import sys
data = open(sys.argv[1], 'rb').read()
end = data.rfind(b'PK\x05\x06')
record = bytearray(data[end:end + 22])
record[20:22] = b'\0\0'
open(sys.argv[1], 'wb').write(data[:end] + bytes(record))
)";

// One byte of entry argv[3] changed: its AES salt, its password verifier
// (after the 16-byte salt of AES-256) or the size in its data descriptor.
constexpr const char* kAlterEntry = R"(import sys, struct, zipfile
path, part, name = sys.argv[1], sys.argv[2], sys.argv[3]
data = bytearray(open(path, 'rb').read())
info = zipfile.ZipFile(path).getinfo(name)
names, extra = struct.unpack('<HH', data[info.header_offset + 26:info.header_offset + 30])
start = info.header_offset + 30 + names + extra
if part == 'salt':
    data[start] ^= 1
elif part == 'verifier':
    data[start + 16] ^= 1
else:
    descriptor = start + info.compress_size
    if data[descriptor:descriptor + 4] != b'PK\x07\x08':
        sys.exit(3)
    data[descriptor + 8] ^= 1
open(path, 'wb').write(bytes(data))
)";

class StatusTest : public CliTest {
protected:
    // Classic, then strong: Item and Other locked strong, Classic classic.
    void LockAll()
    {
        std::string output;
        const fs::path classic = work / "Classic";
        writeFile(classic, "classic content\n");
        ASSERT_EQ(Cli("--password-stdin lock '" + classic.string() + "'", pw, &output), 0) << output;
        ASSERT_EQ(Cli("--password-stdin protection strong", pw, &output), 0) << output;
        fs::create_directories(item);
        writeFile(item / "one.txt", "first file\n");
        writeFile(item / "two.txt", "second file, longer\n");
        const fs::path other = work / "Other";
        writeFile(other, "another item\n");
        ASSERT_EQ(Cli("--password-stdin lock '" + item.string() + "' '" + other.string() + "'", pw, &output), 0)
            << output;
        locked = readFile(archive);
        otherLocked = readFile(work / "Other.____dwl");
        classicLocked = readFile(work / "Classic.____dwl");
    }

    const std::string pw = std::string(kPassword) + "\n";
    std::string locked, otherLocked, classicLocked;
};

// The seal comment is the archive's last 78 bytes ("tervax-seal:1:" and 64
// hex digits).
constexpr std::size_t kSealSize = 78;

TEST_F(StatusTest, SealIsToldByItsFormWithoutThePasswordAndCheckedWithIt)
{
    LockAll();
    ASSERT_EQ(CZipSeal::Form(locked.substr(locked.size() - kSealSize)), CZipSeal::State::Valid);
    const std::string withoutSeal = [&] {
        const fs::path stripped = dir.path() / "stripped";
        writeFile(stripped, locked);
        EXPECT_EQ(Python(kStripSeal, stripped), 0);
        return readFile(stripped);
    }();
    // A byte of a name in Item's second local header: under the seal,
    // outside every authentication code.
    std::string fieldChanged = locked;
    const std::size_t name = locked.find("PK\x03\x04", 4) + 30 + 5;  // Item/two.txt becomes Item/uwo.txt
    ASSERT_EQ(fieldChanged.substr(name, 3), "two");
    fieldChanged[name] = 'u';

    struct Case {
        const char* name;
        std::string bytes;            // what stands at the archive's name
        const char* withoutPassword;  // the line's words
        const char* withPassword;
        const char* json;         // what the JSON line holds without the password
        const char* jsonChecked;  // and with it
    };
    const char* present = "locked (strong, seal present (checked when unlocking))";
    const char* presentJson = "\"protection\": \"strong\", \"seal\": \"present\", \"sealed\": false";
    const char* broken = "locked (strong, seal broken (changed after it was locked))";
    const char* brokenJson = "\"protection\": \"strong\", \"seal\": \"broken\", \"sealed\": false";
    const char* missingJson = "\"protection\": \"strong\", \"seal\": \"missing\", \"sealed\": false";
    const char* notArchiveJson = "\"state\": \"not an archive\", \"protection\": null, \"archive\"";
    const char* classicJson = "\"state\": \"locked\", \"protection\": \"classic\", \"archive\"";
    const std::vector<Case> cases = {
        {"genuine", locked, present, "locked (strong, seal holds)", presentJson,
         "\"protection\": \"strong\", \"seal\": \"holds\", \"sealed\": true"},
        {"seal of another archive",
         locked.substr(0, locked.size() - kSealSize) + otherLocked.substr(otherLocked.size() - kSealSize), present,
         broken, presentJson, brokenJson},
        {"a field changed under the seal", fieldChanged, present, broken, presentJson, brokenJson},
        {"seal removed", withoutSeal, "locked (strong, seal missing)", "locked (strong, seal missing)", missingJson,
         missingJson},
        {"junk", std::string(4000, 'j'), "not an archive", "not an archive", notArchiveJson, notArchiveJson},
        {"truncated", locked.substr(0, locked.size() / 2), "not an archive", "not an archive", notArchiveJson,
         notArchiveJson},
        {"classic", classicLocked, "locked", "locked", classicJson, classicJson},
    };
    // One item per case, all asked about at once.
    const fs::path cased = dir.path() / "cases";
    fs::create_directories(cased);
    std::string paths;
    std::vector<std::string> items;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        items.push_back((cased / ("Case" + std::to_string(n))).string());
        writeFile(items.back() + ".____dwl", cases[n].bytes);
        paths += " '" + items.back() + "'";
    }
    const auto lines = [](const std::string& text) {
        std::vector<std::string> split;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            split.push_back(text.substr(at, end - at));
        return split;
    };
    std::string plain, checked, json, jsonChecked;
    // Exit status 1: some are not archives.
    EXPECT_EQ(Cli("status" + paths, "", &plain), 1) << plain;
    EXPECT_EQ(Cli("--password-stdin status" + paths, pw, &checked), 1) << checked;
    EXPECT_EQ(Cli("status --json" + paths, "", &json), 1) << json;
    EXPECT_EQ(Cli("--password-stdin status --json" + paths, pw, &jsonChecked), 1) << jsonChecked;
    ASSERT_EQ(lines(plain).size(), cases.size()) << plain;
    ASSERT_EQ(lines(checked).size(), cases.size()) << checked;
    ASSERT_EQ(lines(json).size(), cases.size()) << json;
    ASSERT_EQ(lines(jsonChecked).size(), cases.size()) << jsonChecked;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        EXPECT_EQ(lines(plain)[n], items[n] + ": " + c.withoutPassword) << c.name;
        EXPECT_EQ(lines(checked)[n], items[n] + ": " + c.withPassword) << c.name;
        EXPECT_NE(lines(json)[n].find(c.json), std::string::npos) << c.name << ": " << lines(json)[n];
        EXPECT_NE(lines(jsonChecked)[n].find(c.jsonChecked), std::string::npos) << c.name << ": " << lines(jsonChecked)[n];
        // Looking changes nothing.
        EXPECT_EQ(readFile(items[n] + ".____dwl"), c.bytes) << c.name;
    }
    // Without the key no seal is called proven.
    EXPECT_EQ(json.find("\"sealed\": true"), std::string::npos) << json;
    EXPECT_EQ(Cli("status '" + item.string() + "'", ""), 0);

    // The seal is checked only after the program password: a wrong one
    // says nothing about the item.
    std::string output;
    EXPECT_EQ(Cli("--password-stdin status '" + item.string() + "'", "wrong password\n", &output), 1);
    EXPECT_EQ(output.find(item.string() + ": "), std::string::npos) << output;
    EXPECT_NE(output.find("incorrect password"), std::string::npos) << output;
}

TEST_F(StatusTest, StrongArchiveWhoseSealWasRemovedIsRefusedAsStrongWithItsSealMissing)
{
    LockAll();
    ASSERT_EQ(Python(kStripSeal, archive), 0);
    const std::string stripped = readFile(archive);
    std::string output;
    EXPECT_EQ(Cli("--password-stdin unlock '" + item.string() + "'", pw, &output), 1);
    EXPECT_NE(output.find("strong, seal missing"), std::string::npos) << output;
    EXPECT_NE(output.find("--allow-classic"), std::string::npos) << output;
    EXPECT_EQ(output.find("classic protection"), std::string::npos) << output;
    EXPECT_EQ(readFile(archive), stripped);
    EXPECT_FALSE(fs::exists(item));
    // On the user's word it unlocks, and the row names it the same way.
    ASSERT_EQ(Cli("--password-stdin unlock --allow-classic '" + item.string() + "'", pw, &output), 0) << output;
    EXPECT_NE(output.find("The Unlock is complete (strong, seal missing"), std::string::npos) << output;
    EXPECT_EQ(readFile(item / "two.txt"), "second file, longer\n");
    // A classic archive is still called classic.
    EXPECT_EQ(Cli("--password-stdin unlock '" + (work / "Classic").string() + "'", pw, &output), 1);
    EXPECT_NE(output.find("classic protection"), std::string::npos) << output;
    EXPECT_EQ(output.find("seal missing"), std::string::npos) << output;
}

TEST_F(StatusTest, ChangedSaltVerifierOrDescriptorIsAChangeAfterTheLockNotDamage)
{
    LockAll();
    struct Target {
        fs::path plain, archive;
        std::string original, entry;
    };
    // With a sound entry beside it, and as the archive's only entry.
    const Target targets[] = {{item, archive, locked, "Item/one.txt"},
                              {work / "Other", work / "Other.____dwl", otherLocked, "Other"}};
    for (const Target& t : targets) {
        for (const char* part : {"salt", "verifier", "descriptor"}) {
            const std::string name = t.entry + " " + part;
            writeFile(t.archive, t.original);
            ASSERT_EQ(Python(kAlterEntry, t.archive, {part, t.entry}), 0) << name;
            const std::string altered = readFile(t.archive);
            std::string output;
            EXPECT_EQ(Cli("--password-stdin unlock '" + t.plain.string() + "'", pw, &output), 1) << name;
            EXPECT_NE(output.find("changed after it was locked"), std::string::npos) << name << ": " << output;
            EXPECT_EQ(output.find("damaged"), std::string::npos) << name << ": " << output;
            EXPECT_EQ(output.find("another"), std::string::npos) << name << ": " << output;
            EXPECT_EQ(readFile(t.archive), altered) << name;
            // The changed entry stayed in the archive; a sound one came out.
            if (t.plain == item) {
                EXPECT_FALSE(fs::exists(item / "one.txt")) << name;
                EXPECT_EQ(readFile(item / "two.txt"), "second file, longer\n") << name;
            } else {
                EXPECT_FALSE(fs::exists(t.plain)) << name;
                // Beside a plain copy of it, the comparison says the same.
                writeFile(t.plain, "another item\n");
                EXPECT_EQ(Cli("--password-stdin unlock '" + t.plain.string() + "'", pw, &output), 1) << name;
                EXPECT_NE(output.find("entry Other "), std::string::npos) << name << ": " << output;
                EXPECT_NE(output.find("changed after it was locked"), std::string::npos) << name << ": " << output;
                EXPECT_EQ(readFile(t.plain), "another item\n") << name;
            }
            fs::remove_all(t.plain);
        }
    }
}

}  // namespace
}  // namespace clitest
