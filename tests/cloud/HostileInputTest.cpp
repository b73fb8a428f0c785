// What a broken or hostile peer can send, and what outlives the module: none of it may crash,
// reach a freed module or write through a link.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cloud/HttpClient.h"
#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class HostileInputTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        SignIn();
        Bind(Utf8ToUtf16(service_->Origin()));
    }
    // Polls the module's in-flight count every 2 ms. Returns false if work is still running after
    // 30 seconds, so a stuck worker fails the test instead of hanging it.
    bool WaitUntilNothingInFlight() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Net().InFlight() > 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// A 500000-bracket body must be turned down without a call per level. The main-thread case only
// toggles the indicator, the sync-state worker reports flag 0, and the device report logs nothing.
TEST_F(HostileInputTest, DeeplyNestedAnswersAreReadWithoutRecursion) {
    // Far deeper than any thread's stack would take as nested calls.
    constexpr std::size_t kDepth = 500000;
    const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::function<void(TDataModuleNet&)> send;
        std::vector<std::string> calls;
    } cases[] = {
        {"notebooks, main thread", "GET", "/api/a/notebooks", [](TDataModuleNet& n) { n.RequestNotebooks(); },
         {"busy 1", "busy 0"}},
        {"sync state, worker", "GET", "/api/a/recordheaders/synced/0",
         [](TDataModuleNet& n) { n.RequestRemoteChanges(); }, {"syncflag 0"}},
        {"device, worker", "POST", "/api/a/boss/devices", [](TDataModuleNet& n) { n.ReportDevice(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        service_->Script(c.method, c.path, {200, {}, nested});
        c.send(Net());
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_FALSE(NetBusy.load());
    }
}

// Both requests finish on workers and queue their completions, then the module is destroyed before
// they run. RunQueued still runs something, yet only the busy 1 logged at request time appears,
// and the count of 3 never reaches the configuration.
TEST_F(HostileInputTest, CompletionStillQueuedWhenTheModuleGoesIsDropped) {
    service_->Script("GET", "/api/a/notebooks", {200, {}, "{\"notebooks\":[{\"uuid\":\"u1\"}]}"});
    service_->Script("GET", "/api/a/recordheaders/synced/0", {200, {}, "{\"counts\":3}"});
    Net().RequestRemoteChanges();
    Net().RequestNotebooks();
    // Both workers have finished and queued their main-thread work; nothing of it has run.
    ASSERT_TRUE(WaitUntilNothingInFlight());
    // The module goes before the queue is drained, so the queued completions must find it gone.
    net_.reset();
    EXPECT_GT(poster_.RunQueued(), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"busy 1"});
    EXPECT_EQ(db_->GetConfig().synced, 0);
}

// The target path is a symlink to a file elsewhere: the download must refuse with kCannotCreate
// and leave that file reading keep.
TEST_F(HostileInputTest, DownloadNeverWritesThroughALink) {
    const fs::path victim = dir_ / "home" / "victim";
    std::ofstream(victim, std::ios::binary) << "keep";
    const fs::path link = dir_ / "tmp" / "update.bin";
    fs::create_symlink(victim, link);
    service_->Script("GET", "/files/update.bin", {200, {}, "payload"});
    std::string error;
    const DownloadResult result =
        DownloadToFile(service_->Origin() + "/files/update.bin", link.string(), PlainTo(service_->Origin()), &error);
    EXPECT_EQ(result, DownloadResult::kCannotCreate);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep");

    // A plain path still downloads.
    const fs::path plain = dir_ / "tmp" / "plain.bin";
    // The same service and options succeed on a regular path, so the refusal above comes from the
    // link, not the address.
    EXPECT_EQ(DownloadToFile(service_->Origin() + "/files/update.bin", plain.string(), PlainTo(service_->Origin())),
              DownloadResult::kOk);
    std::ifstream got(plain, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(got)), {}), "payload");
}

}  // namespace
}  // namespace qv::test
