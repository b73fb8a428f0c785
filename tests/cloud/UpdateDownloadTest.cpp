#include <gtest/gtest.h>
#include <pwd.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cloud/DeviceIdentity.h"
#include "cloud/UpdateHandoff.h"
#include "store/support/IniFile.h"
#include "store/support/JsonAccess.h"
#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class UpdateDownloadTest : public CloudFixture {
public:
    fs::path Program() const { return dir_ / "program"; }
    fs::path Data() const { return dir_ / "home"; }  // the settings file's folder
    // The updater folder; the expected ini text names the updater as the file "quivra" in it.
    fs::path Updater() const { return Data() / ".updater"; }
    std::string Ini() const { return Settings().iniPath; }

    // Creates the parent folders first, so any path under dir_ can be written in one call.
    static void Write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The updater folder as an earlier run left it: the user's own, closed to others.
    void PutInUpdater(const fs::path& name, const std::string& bytes) {
        fs::create_directories(Updater());
        // owner_all is 0700, the mode the tests below expect an accepted folder to have.
        fs::permissions(Updater(), fs::perms::owner_all);
        Write(Updater() / name, bytes);
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Goes through a scratch file because FileMd5Hex takes a path; each call overwrites that file.
    std::string Md5(const std::string& bytes) {
        const fs::path scratch = dir_ / "scratch";
        Write(scratch, bytes);
        return FileMd5Hex(scratch.string());
    }
    // Serves bytes at /files/name and gives the item text for the list.
    std::string Serve(const std::string& name, const std::string& bytes, const std::string& md5 = {}) {
        service_->Script("GET", "/files/" + name, {200, {}, bytes});
        return Item(name, md5.empty() ? Md5(bytes) : md5, service_->Origin() + "/files/" + name);
    }
    // Builds the JSON text by plain concatenation with no escaping. So "a\\\\b" in the source
    // becomes a\\b in the text, which the JSON parser reads as a\b.
    static std::string Item(const std::string& name, const std::string& md5, const std::string& link) {
        return "{\"name\":\"" + name + "\",\"md5\":\"" + md5 + "\",\"link\":\"" + link + "\"}";
    }
    // Returns FilterUpdateList's text: the kept items as an array, or "" when the list is empty,
    // null or missing.
    std::string Filter(const std::string& answer) {
        rapidjson::Document json;
        json.Parse(answer.c_str());
        return Net().FilterUpdateList(json);
    }
    // Ready holds only when [Update] ready reads exactly "1".
    bool Ready() { return IniReadString(Ini(), "Update", "ready") == "1"; }
};

// same.bin is announced with an upper-case digest and is still skipped, so the comparison ignores
// case. Names with path parts, ".", ".." and "" are dropped, as are the non-objects null and 7. An
// emptied list gives "[]", unlike an empty one.
TEST_F(UpdateDownloadTest, FilterKeepsOnlyNeededPlainNames) {
    Write(Program() / "same.bin", "A");
    Write(Program() / "changed.bin", "old");
    std::string upperA = Md5("A");
    for (auto& c : upperA) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string items = Item("same.bin", upperA, "l1") + "," + Item("changed.bin", Md5("new"), "l2") + "," +
                              Item("new.bin", Md5("x"), "l3") + "," + Item("../evil", "0", "l") + "," +
                              Item("sub/x", "0", "l") + "," + Item("a\\\\b", "0", "l") + "," + Item("C:x", "0", "l") +
                              "," + Item(".", "0", "l") + "," + Item("..", "0", "l") + "," + Item("", "0", "l") +
                              ",null,7";
    EXPECT_EQ(Filter("{\"update\":[" + items + "]}"),
              "[" + Item("changed.bin", Md5("new"), "l2") + "," + Item("new.bin", Md5("x"), "l3") + "]");
    EXPECT_EQ(Filter("{\"update\":[" + Item("same.bin", Md5("A"), "l") + "]}"), "[]");
    EXPECT_EQ(Filter("{\"update\":[]}"), "");
    EXPECT_EQ(Filter("{\"update\":null}"), "");
    EXPECT_EQ(Filter("{}"), "");
}

// stale.bin is removed, and so is NEW.bin, since its name differs from new.bin only by case.
// kept.bin matches its digest and is not fetched, wrong.bin is fetched again, and the sub folder
// stays with its contents.
TEST_F(UpdateDownloadTest, FolderEndsWithExactlyTheVerifiedFiles) {
    PutInUpdater("stale.bin", "stale");
    PutInUpdater("NEW.bin", "case differs");
    PutInUpdater("kept.bin", "kept");
    PutInUpdater("wrong.bin", "not yet");
    PutInUpdater(fs::path("sub") / "inner.bin", "inner");
    const std::string list = "[" + Item("kept.bin", Md5("kept"), service_->Origin() + "/files/kept.bin") + "," +
                             Serve("new.bin", "fresh") + "," + Serve("wrong.bin", "right") + "]";
    Net().DownloadUpdates(list);

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Updater())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"kept.bin", "new.bin", "wrong.bin", "sub"}));
    EXPECT_EQ(Read(Updater() / "new.bin"), "fresh");
    EXPECT_EQ(Read(Updater() / "wrong.bin"), "right");
    EXPECT_EQ(Read(Updater() / "sub" / "inner.bin"), "inner");
    EXPECT_TRUE(service_->RequestsTo("/files/kept.bin").empty());
    // File fetches carry no Authorization header.
    for (const auto& request : service_->Requests()) EXPECT_FALSE(request.HasHeader("Authorization"));
    EXPECT_TRUE(Ready());
    EXPECT_EQ(IniReadString(Ini(), "Update", "updater"), (Updater() / "quivra").string());
    EXPECT_EQ(IniReadString(Ini(), "Update", "target"), Program().string());
}

TEST_F(UpdateDownloadTest, DownloadedFilesAreOwnerOnly) {
    // Under umask 022 a new file would be 0644; the fetched file must still come out 0600.
    const mode_t previous = ::umask(022);
    Net().DownloadUpdates("[" + Serve("fresh.bin", "fresh") + "]");
    ::umask(previous);
    ASSERT_TRUE(Ready());
    EXPECT_EQ(fs::status(Updater() / "fresh.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UpdateDownloadTest, NothingLeftToFetchStillMarksReady) {
    PutInUpdater("a.bin", "a");
    // The link's host is never asked, because the file already there matches its digest; even with
    // nothing to fetch the ready mark is written.
    Net().DownloadUpdates("[" + Item("a.bin", Md5("a"), "https://files.example.invalid/a.bin") + "]");
    EXPECT_TRUE(Ready());
    EXPECT_EQ(Read(Updater() / "a.bin"), "a");
}

// left is what the updater folder holds afterwards, fetched is the request paths in order, and
// ready defaults to false.
TEST_F(UpdateDownloadTest, FailuresStopEverythingBeforeReady) {
    const struct {
        const char* name;
        std::function<std::string(UpdateDownloadTest&)> list;
        std::set<std::string> left;
        std::vector<std::string> fetched;
        bool ready = false;
    } cases[] = {
        {"bad digest",
         [](UpdateDownloadTest& t) {
             // b.bin is announced with another file's digest: fetching stops at b, c.bin is never
             // requested, and only a.bin is left.
             return "[" + t.Serve("a.bin", "a") + "," + t.Serve("b.bin", "b", t.Md5("other")) + "," +
                    t.Serve("c.bin", "c") + "]";
         },
         {"a.bin"},
         {"/files/a.bin", "/files/b.bin"}},
        {"server error",
         [](UpdateDownloadTest& t) {
             // A 500 ends the download at a.bin, and b.bin is never requested.
             t.service_->Script("GET", "/files/a.bin", {500, {}, "partial"});
             return "[" + Item("a.bin", t.Md5("a"), t.service_->Origin() + "/files/a.bin") + "," +
                    t.Serve("b.bin", "b") + "]";
         },
         {"a.bin"},
         {"/files/a.bin"}},
        {"no connection",
         [](UpdateDownloadTest& t) { return "[" + Item("a.bin", t.Md5("a"), "https://127.0.0.1:1/a.bin") + "]"; },
         {"a.bin"},
         {}},
        {"plain http elsewhere",
         [](UpdateDownloadTest& t) { return "[" + Item("a.bin", t.Md5("a"), "http://files.example.invalid/a") + "]"; },
         {},
         {}},
        {"plain http on this machine, named by no setting",
         [](UpdateDownloadTest& t) { return "[" + Item("a.bin", t.Md5("a"), "http://127.0.0.1:1/a.bin") + "]"; },
         {},
         {}},
        {"first of two equal names",
         [](UpdateDownloadTest& t) {
             // Two items share the name d.bin: only the first link is fetched, and the download
             // still ends ready.
             t.service_->Script("GET", "/files/d1", {200, {}, "first"});
             t.service_->Script("GET", "/files/d2", {200, {}, "second"});
             return "[" + Item("d.bin", t.Md5("first"), t.service_->Origin() + "/files/d1") + "," +
                    Item("d.bin", t.Md5("second"), t.service_->Origin() + "/files/d2") + "]";
         },
         {"d.bin"},
         {"/files/d1"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service, an empty updater folder and no ini for each case.
        service_ = std::make_unique<StandInService>();
        fs::remove_all(Updater());
        fs::remove(Ini());
        const std::string list = c.list(*this);
        // The module's settings name the new service: plain http goes to it.
        NewNet(Settings()).DownloadUpdates(list);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Updater())) names.insert(entry.path().filename().string());
        std::vector<std::string> fetched;
        for (const auto& request : service_->Requests()) fetched.push_back(request.path);
        EXPECT_EQ(names, c.left);
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_EQ(Ready(), c.ready);
    }
}

TEST_F(UpdateDownloadTest, DeviceAnswerDownloadsThenShowsTheNotice) {
    // The stored 1600000000 is sent as last_message_at; the message time 1700000001 is later, so
    // the notice is shown and its time is stored.
    ASSERT_TRUE(WriteLastMessageAt(Ini(), 1600000000));
    const std::string answer = "{\"update\":[" + Serve("u.bin", "update") +
                               "],\"message\":{\"time\":1700000001,\"title\":\"Hello \\u4E16\","
                               "\"link\":\"https://news.example.invalid/1\"}}";
    service_->Script("POST", "/api/a/boss/devices", {200, {}, answer});
    Net().ReportDevice();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), std::vector<std::string>{"notice Hello \xE4\xB8\x96|https://news.example.invalid/1"});
    EXPECT_EQ(log_.offMainThread, 0);
    EXPECT_TRUE(Ready());
    EXPECT_EQ(ReadLastMessageAt(Ini()), 1700000001);

    rapidjson::Document body;
    body.Parse(service_->RequestsTo("/api/a/boss/devices").back().body.c_str());
    EXPECT_EQ(JsonGetTextUtf8(&body, "platform"), "1");
    EXPECT_EQ(JsonGetTextUtf8(&body, "platform_aid"), "0");
    EXPECT_EQ(JsonGetTextUtf8(&body, "client_version"), "19");
    EXPECT_EQ(JsonGetTextUtf8(&body, "platform_version"), "0");
    EXPECT_EQ(JsonGetTextUtf8(&body, "last_message_at"), "1600000000");
    // device_id must be the same value that MakeDeviceId gives.
    EXPECT_EQ(JsonGetText(&body, "device_id"), MakeDeviceId());
}

TEST_F(UpdateDownloadTest, NoticesNeedTimeAndTitle) {
    // A zero time, an empty title or a null message shows nothing and stores no time (0).
    for (const char* message : {"{\"time\":0,\"title\":\"t\",\"link\":\"\"}", "{\"time\":5,\"title\":\"\"}", "null"}) {
        SCOPED_TRACE(message);
        service_->Script("POST", "/api/a/boss/devices", {200, {}, std::string("{\"message\":") + message + "}"});
        Net().ReportDevice();
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(ReadLastMessageAt(Ini()), 0);
    }
    // A time given as the string "9" is still taken; with no link the text after "|" is empty.
    service_->Script("POST", "/api/a/boss/devices", {200, {}, "{\"message\":{\"time\":\"9\",\"title\":\"t\"}}"});
    Net().ReportDevice();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), std::vector<std::string>{"notice t|"});
}

TEST_F(UpdateDownloadTest, FolderIsTheUsersAloneWhateverTheUmask) {
    // Whatever the umask, the folder must end up 0700, owned by the effective user, and directly
    // holding the fetched file.
    for (const mode_t mask : {0000, 0022, 0077, 0777}) {
        SCOPED_TRACE(mask);
        fs::remove_all(Updater());
        fs::remove(Ini());
        const std::string list = "[" + Serve("fresh.bin", "fresh") + "]";
        const mode_t previous = ::umask(mask);
        Net().DownloadUpdates(list);
        ::umask(previous);
        struct stat info {};
        ASSERT_EQ(::lstat(Updater().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(Read(Updater() / "fresh.bin"), "fresh");
        EXPECT_TRUE(Ready());
        // The updater is sent to the file in that folder; nothing waits in the shared temporary folder.
        EXPECT_EQ(IniReadString(Ini(), "Update", "updater"), (Updater() / "quivra").string());
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    }
}

// Falls back to the numeric uid when there is no passwd entry, so the expected text always has an
// owner field.
std::string OwnerName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

// chmod runs after creation because create_directories is subject to the umask, while chmod sets
// the exact mode.
void FolderAt(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Each case leaves something at the updater or data path. DownloadUpdates must then throw a
// runtime_error whose text holds "<path> is <mode> <owner>", with the mode written ls-style, e.g.
// "drwxr-xr-x".
TEST_F(UpdateDownloadTest, AFolderOthersCouldReachIsRefusedAsFound) {
    const std::string me = OwnerName(::geteuid());
    using T = UpdateDownloadTest;
    const struct Case {
        const char* name;
        std::function<void(T&)> put;
        std::function<std::string(T&)> found;  // where, and what stood there
        bool needsRoot = false;                // to leave another user's folder
    } cases[] = {
        {"own folder open to all", [](T& t) { FolderAt(t.Updater(), 0777); },
         [&](T& t) { return t.Updater().string() + " is drwxrwxrwx " + me; }},
        {"own folder others may read", [](T& t) { FolderAt(t.Updater(), 0755); },
         [&](T& t) { return t.Updater().string() + " is drwxr-xr-x " + me; }},
        {"own sticky folder open to all", [](T& t) { FolderAt(t.Updater(), 01777); },
         [&](T& t) { return t.Updater().string() + " is drwxrwxrwt " + me; }},
        {"link to a private folder",
         [](T& t) {
             FolderAt(t.dir_ / "elsewhere", 0700);
             fs::create_symlink(t.dir_ / "elsewhere", t.Updater());
         },
         [&](T& t) { return t.Updater().string() + " is lrwxrwxrwx " + me; }},
        {"a file", [](T& t) { Write(t.Updater(), "file"); },
         [&](T& t) { return t.Updater().string() + " is -rw-r--r-- " + me; }},
        {"another user's private folder",
         [](T& t) {
             FolderAt(t.Updater(), 0700);
             ASSERT_EQ(::chown(t.Updater().c_str(), 65534, 65534), 0);
         },
         [](T& t) { return t.Updater().string() + " is drwx------ " + OwnerName(65534); }, true},
        {"data folder others may write", [](T& t) { FolderAt(t.Data(), 0777); },
         [&](T& t) { return t.Data().string() + " is drwxrwxrwx " + me; }},
        {"data folder its group may write", [](T& t) { FolderAt(t.Data(), 0770); },
         [&](T& t) { return t.Data().string() + " is drwxrwx--- " + me; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Handing a folder to uid 65534 with chown needs root, so that case is skipped otherwise.
        if (c.needsRoot && ::geteuid() != 0) continue;
        // A fixed umask makes the modes of what put creates predictable, e.g. the plain file comes
        // out -rw-r--r--.
        const mode_t previous = ::umask(022);
        c.put(*this);
        ::umask(previous);
        struct stat before {};
        // Records whether anything stood there, so the check after the refusal can tell that
        // nothing was created or changed.
        const bool stood = ::lstat(Updater().c_str(), &before) == 0;
        std::string refusal;
        try {
            Net().DownloadUpdates("[" + Serve("u.bin", "update") + "]");
        } catch (const std::runtime_error& error) {
            refusal = error.what();
        }
        EXPECT_NE(refusal.find(c.found(*this)), std::string::npos) << refusal;
        // What stood there is left as it was, and nothing was fetched into it.
        struct stat after {};
        EXPECT_EQ(::lstat(Updater().c_str(), &after) == 0, stood);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_TRUE(service_->Requests().empty());
        EXPECT_FALSE(Ready());
        // Opens the data folder back to 0700 and removes what the case put, so the next case
        // starts clean.
        ASSERT_EQ(::chmod(Data().c_str(), 0700), 0);
        fs::remove_all(Updater());
        fs::remove_all(dir_ / "elsewhere");
    }
}

TEST_F(UpdateDownloadTest, ForeignUpdaterFolderEndsTheAnswer) {
    fs::create_directories(dir_ / "elsewhere");
    fs::create_symlink(dir_ / "elsewhere", Updater());
    Write(dir_ / "elsewhere" / "precious", "keep me");
    const std::string answer = "{\"update\":[" + Serve("u.bin", "update") +
                               "],\"message\":{\"time\":1700000001,\"title\":\"t\",\"link\":\"\"}}";
    service_->Script("POST", "/api/a/boss/devices", {200, {}, answer});
    Net().ReportDevice();
    ASSERT_TRUE(Settle());
    // The refusal ends the device answer in the error completion, so no notice follows; the file
    // behind the link is untouched and no ready mark is written.
    EXPECT_EQ(Calls(), std::vector<std::string>{"busy 0"});  // the error completion; no notice
    EXPECT_EQ(Read(dir_ / "elsewhere" / "precious"), "keep me");
    EXPECT_FALSE(Ready());
}

}  // namespace
}  // namespace qv::test
