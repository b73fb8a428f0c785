/*
 * Tests device identity, record-time formatting, the small file helpers (MD5 of a file, ini keys,
 * the updater folder), JSON escaping and the address policy for HTTP requests. The record-time
 * cases run under a time zone that `ScopedTimeZone` sets and then restores. The `DeviceFiles`
 * fixture gives each test its own temporary folder, removed on teardown, and the MAC, MD5, ini and
 * permission tests build their input files inside it. The rest call the functions directly with
 * literal inputs and compare the results with literal expectations.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "cloud/DeviceIdentity.h"
#include "cloud/HttpClient.h"
#include "cloud/JsonBody.h"
#include "cloud/UpdateHandoff.h"
#include "codec/CodecEntryPoints.h"
#include "store/support/IniFile.h"
#include "store/support/RecordTime.h"
#include "tests/cloud/CloudFixture.h"
#include "tests/support/TempFolder.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Sets `TZ` for one scope and restores it on exit. `tzset` runs after each change so the C time
// functions read the new zone.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    // An unset `TZ` is unset again, not set to an empty string, so the zone afterwards matches the
    // one before.
    ~ScopedTimeZone() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

// Seconds are read as unsigned. For example, -1 becomes 4294967295, which is 2106-02-07 06:28:15
// UTC. Under the POSIX zone "UTC-08" the sign is inverted, so local time is eight hours ahead of
// UTC and 0 gives 08:00.
TEST(FormatRecordTimeTest, LocalTimeOfUnsignedSeconds) {
    const struct {
        const char* zone;
        int seconds;
        const char16_t* expected;
    } cases[] = {
        {"UTC", 0, u"1970-01-01 00:00:00"},
        {"UTC-08", 0, u"1970-01-01 08:00:00"},
        {"UTC", -1, u"2106-02-07 06:28:15"},
        {"UTC", 1700000000, u"2023-11-14 22:13:20"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(FormatRecordTime(c.seconds), c.expected) << c.zone << " " << c.seconds;
    }
}

class DeviceFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempFolder("quivra-device"); }
    void TearDown() override { fs::remove_all(dir_); }
    // Creates any missing parent folders. The file is written in binary mode so the `\r\n` line
    // ends in the ini tests reach the disk unchanged.
    void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path dir_;
};

// The loopback entry is all zeros and is skipped. eth0 is expected although eth1 is written first,
// so the pick does not follow creation order. The result is upper case with dashes. A missing
// folder, or one that holds only all-zero addresses, gives an empty text.
TEST_F(DeviceFiles, MacAddressOfTheFirstRealInterface) {
    Write(dir_ / "net" / "lo" / "address", "00:00:00:00:00:00\n");
    Write(dir_ / "net" / "eth1" / "address", "aa:bb:cc:dd:ee:02\n");
    Write(dir_ / "net" / "eth0" / "address", "aa:bb:cc:dd:ee:0f\n");
    EXPECT_EQ(GetMacAddress((dir_ / "net").string()), u"AA-BB-CC-DD-EE-0F");
    EXPECT_EQ(GetMacAddress((dir_ / "none").string()), u"");
    Write(dir_ / "zero" / "dummy0" / "address", "00:00:00:00:00:00\n");
    EXPECT_EQ(GetMacAddress((dir_ / "zero").string()), u"");
}

// ctest runs every test as a process of its own, many at once: two processes that start alike
// must still get different folders.
TEST_F(DeviceFiles, NoOtherProcessGetsTheSameFolder) {
    // The child writes its folder name into the pipe. The parent closes its own write end, so its
    // `read` loop ends once the child has exited.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through `_exit`, so it runs no test-framework teardown or exit handlers of
    // the parent's image.
    if (child == 0) {
        SetUp();
        const std::string mine = dir_.string();
        [[maybe_unused]] const ssize_t written = write(pipeEnds[1], mine.data(), mine.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    // Keeps the parent's first folder so it can be removed at the end. The second `SetUp`
    // overwrites `dir_`, and the fixture's `TearDown` removes that one.
    const fs::path first = dir_;
    SetUp();
    std::string theirs;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) theirs.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_NE(theirs, dir_.string());
    fs::remove_all(theirs);
    fs::remove_all(first);
}

// The id is the record digest of "qv-" + MAC + "-1". An empty MAC gives "qv--1", and the result is
// 22 characters long.
TEST(DeviceIdTest, DigestOfTheMacText) {
    EXPECT_EQ(MakeDeviceIdFor(u""), MakeRecordDigest(u"qv--1", u"", u""));
    EXPECT_EQ(MakeDeviceIdFor(u"AA-BB-CC-DD-EE-FF"), MakeRecordDigest(u"qv-AA-BB-CC-DD-EE-FF-1", u"", u""));
    EXPECT_EQ(MakeDeviceIdFor(u"").size(), 22u);
    EXPECT_EQ(MakeDeviceId(), MakeDeviceIdFor(GetMacAddress()));
}

TEST_F(DeviceFiles, FileMd5HexAndMissingFile) {
    Write(dir_ / "abc", "abc");
    EXPECT_EQ(FileMd5Hex((dir_ / "abc").string()), "900150983cd24fb0d6963f7d28e17f72");
    // 10000 bytes are read as 4096 + 4096 + 1808, so the digest must carry its state across
    // pieces.
    Write(dir_ / "big", std::string(10000, 'x'));  // several 4096-byte pieces
    EXPECT_EQ(FileMd5Hex((dir_ / "big").string()).size(), 32u);
    // A file that cannot be opened throws instead of giving an empty digest.
    EXPECT_THROW(FileMd5Hex((dir_ / "missing").string()), std::runtime_error);
}

TEST_F(DeviceFiles, IniKeysKeepTheRestOfTheFile) {
    const std::string ini = (dir_ / "quivra.ini").string();
    // The file uses CRLF line ends and holds a second section, both of which must survive the
    // rewrite.
    Write(ini, "[option]\r\nlang=cn\r\n\r\n[Notify]\r\nlastmessageat=12\r\n");
    EXPECT_EQ(ReadLastMessageAt(ini), 12);  // key names ignore case
    ASSERT_TRUE(WriteLastMessageAt(ini, 1700000000));
    EXPECT_EQ(ReadLastMessageAt(ini), 1700000000);
    EXPECT_EQ(IniReadString(ini, "option", "lang"), "cn");

    // Marking twice gives the same updater path and leaves a single [Update] section: `find` and
    // `rfind` agree only when the header appears once. The updater path is the executable's file
    // name inside `UpdaterFolder`. The target is the executable's folder.
    ASSERT_TRUE(MarkUpdateReady(ini, "/opt/quivra/bin/quivra"));
    const std::string once = IniReadString(ini, "Update", "updater");
    ASSERT_TRUE(MarkUpdateReady(ini, "/opt/quivra/bin/quivra"));
    EXPECT_EQ(IniReadString(ini, "Update", "updater"), once);
    EXPECT_EQ(once, UpdaterFolder(dir_.string()) + "/quivra");
    EXPECT_EQ(IniReadString(ini, "Update", "target"), "/opt/quivra/bin");
    EXPECT_EQ(IniReadString(ini, "Update", "ready"), "1");
    std::ifstream in(ini);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("[Update]"), text.rfind("[Update]")) << text;

    // A value that is not a number reads as 0, and so does a missing file.
    Write(ini, "[Notify]\nLastMessageAt=soon\n");
    EXPECT_EQ(ReadLastMessageAt(ini), 0);
    EXPECT_EQ(ReadLastMessageAt((dir_ / "none.ini").string()), 0);
}

TEST_F(DeviceFiles, IniWritesAreOwnerOnlyAndNeverWiden) {
    // Under umask 022 a plain create would give 0644, so the expected 0600 shows the writes set
    // the mode themselves.
    const mode_t previous = ::umask(022);
    const std::string fresh = (dir_ / "new" / "quivra.ini").string();
    const std::string kept = (dir_ / "quivra.ini").string();
    Write(kept, "[option]\nlang=cn\n");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    // All writes run before the `ASSERT`, so the umask is restored even when one of them fails.
    const bool written = WriteLastMessageAt(fresh, 5) && WriteLastMessageAt(kept, 6) && MarkUpdateReady(kept, "/a/b");
    ::umask(previous);
    ASSERT_TRUE(written);
    auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(fresh), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode(kept), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(IniReadString(kept, "option", "lang"), "cn");
    EXPECT_EQ(ReadLastMessageAt(kept), 6);
    std::size_t entries = 0;
    // Counts entries beside `kept`, leaving out the "new" folder. Any extra entry is a temporary
    // file left behind by a rewrite.
    for (const auto& entry : fs::directory_iterator(dir_)) entries += entry.path().filename() != "new" ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "a temporary was left beside the file";
}

TEST(UpdaterFolderTest, LivesInTheDataFolderNotTheTemporaryOne) {
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    // Both a plain and a nested TMPDIR with a trailing slash give the same path, so the folder
    // depends only on the data folder.
    for (const char* tmpdir : {"/tmp", "/var/tmp/x/"}) {
        setenv("TMPDIR", tmpdir, 1);
        EXPECT_EQ(UpdaterFolder("/home/u/Documents/quivra"), "/home/u/Documents/quivra/.updater");
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(JsonBodyTest, EveryCharacterOutsideAsciiIsEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "{\"k\":\"plain\"}"},
        {"caf\xC3\xA9", "{\"k\":\"caf\\u00E9\"}"},
        {"\xE4\xB8\xAD", "{\"k\":\"\\u4E2D\"}"},
        {"\xF0\x9F\x98\x80", "{\"k\":\"\\uD83D\\uDE00\"}"},
        {"a\nb\tc\x1F", "{\"k\":\"a\\u000Ab\\u0009c\\u001F\"}"},
        {"q\"b\\", "{\"k\":\"q\\\"b\\\\\"}"},
        {"\x7F", "{\"k\":\"\x7F\"}"},
        {"\xFF", "{\"k\":\"\\uFFFD\"}"},
        {"\xC0\xAF", "{\"k\":\"\\uFFFD\"}"},          // overlong "/"
        {"\xF7\xBF\xBF\xBF", "{\"k\":\"\\uFFFD\"}"},  // above U+10FFFF: no surrogate pair
        {"a\xE4\xB8"
         "b",
         "{\"k\":\"a\\uFFFDb\"}"},  // cut short
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(EncodeStringObject({{"k", text}}), expected);
    }
    // Whole documents go through the same escaping. Integers at either end of the 32-bit range,
    // nested arrays, null, true, empty objects and a double keep their text form.
    rapidjson::Document doc;
    doc.Parse("{\"n\":-5,\"big\":4294967295,\"a\":[1,\"\xC3\xA9\",null,true,{}],\"d\":1.5}");
    EXPECT_EQ(EncodeJsonBody(doc), "{\"n\":-5,\"big\":4294967295,\"a\":[1,\"\\u00E9\",null,true,{}],\"d\":1.5}");
}

// https is refused only when the host is the reserved name "invalid" or ends in it. A trailing
// dot, any case, userinfo or a port do not change this, and ".invalid" in the path does not count.
// Plain http is taken only for loopback hosts without userinfo. Other schemes are refused.
TEST(HttpAddressTest, PlainHttpOnlyTowardsThisMachineAndNeverToReservedNames) {
    const std::pair<const char*, bool> cases[] = {
        {"https://data.example.com/api/a", true},
        {"https://data.example.invalid/api/a", false},
        {"https://data.example.invalid./api/a", false},
        {"https://user@data.example.invalid:443/", false},
        {"https://invalid/", false},
        {"https://notinvalid.example.com/x.invalid", true},
        {"HTTPS://Data.Example.INVALID/", false},
        {"http://127.0.0.1:9/api/a", true},
        {"http://localhost/x", true},
        {"http://[::1]:80/", true},
        {"http://data.example.invalid/api/a", false},
        {"http://127.0.0.1.example.invalid/", false},
        {"http://user@127.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"HTTPS://Data.example.com/", true},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(IsAllowedUrl(url), allowed) << url;
}

// What an exchange may use: plain http goes only to the origins the settings name on this machine.
TEST(HttpAddressTest, PlainHttpGoesOnlyToTheConfiguredOrigins) {
    HttpOptions options;
    for (const char* configured : {"http://127.0.0.1:8080/api/a", "http://localhost/api/a", "http://192.0.2.1/api/a",
                                   "http://ann@127.0.0.1:9090/", "https://data.example.com/api/a"})
        options.AllowPlainOriginOf(configured);
    EXPECT_EQ(options.plainOrigins, (std::vector<std::string>{"http://127.0.0.1:8080", "http://localhost:80"}));
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080/other", true},  {"HTTP://127.0.0.1:8080", true},
        {"http://localhost:80/x", true},        {"http://LocalHost/x?y", true},
        {"http://127.0.0.1:8081/api/a", false}, {"http://127.0.0.1/api/a", false},
        {"http://localhost:8080/api/a", false}, {"http://[::1]:8080/", false},
        {"http://127.0.0.1:9090/", false},      {"http://192.0.2.1/api/a", false},
        {"http://ann@127.0.0.1:8080/", false},  {"http://127.0.0.1:8080abc/", false},
        {"https://another.example.org/", true}, {"https://data.example.invalid/", false},
        {"ftp://127.0.0.1:8080/", false},       {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(IsAllowedUrl(url, options), allowed) << url;
    // With no configured origins, plain http is refused even towards loopback.
    EXPECT_FALSE(IsAllowedUrl("http://127.0.0.1:8080/", HttpOptions{}));
}

}  // namespace
}  // namespace qv::test
