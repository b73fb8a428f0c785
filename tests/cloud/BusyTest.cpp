#include <gtest/gtest.h>

#include <chrono>

#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

class BusyTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        SignIn();
        Bind(Utf8ToUtf16(service_->Origin()));
    }
};

// Each row gives whether the request sets NetBusy and whether it turns the indicator on, both
// checked before any answer is handled.
TEST_F(BusyTest, InteractiveRequestsSetTheFlagAndIndicator) {
    const struct {
        const char* name;
        std::function<void(TDataModuleNet&)> send;
        bool busy;
        bool indicator;
    } cases[] = {
        {"login", [](TDataModuleNet& n) { n.RequestLogin(u"a", u"b"); }, true, true},
        {"qr code", [](TDataModuleNet& n) { n.RequestQrCode(); }, false, true},
        {"qr poll", [](TDataModuleNet& n) { n.RequestQrLoginPoll(); }, false, false},
        {"notebooks", [](TDataModuleNet& n) { n.RequestNotebooks(); }, true, true},
        {"select", [](TDataModuleNet& n) { n.RequestSelectNotebook(kNotebookUuid, u""); }, true, true},
        {"create", [](TDataModuleNet& n) { n.RequestCreateNotebook(u"t", u""); }, true, true},
        {"renew", [](TDataModuleNet& n) { n.RequestRenewToken(u""); }, false, false},
        {"sync state", [](TDataModuleNet& n) { n.RequestRemoteChanges(); }, false, false},
        {"sync", [](TDataModuleNet& n) { n.RequestSync(); }, true, true},
        {"device", [](TDataModuleNet& n) { n.ReportDevice(); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case, so Calls shows only that request's calls.
        log_.Clear();
        c.send(Net());
        EXPECT_EQ(NetBusy.load(), c.busy);
        EXPECT_EQ(Calls(), c.indicator ? std::vector<std::string>{"busy 1"} : std::vector<std::string>{});
        ASSERT_TRUE(Settle());
        EXPECT_FALSE(NetBusy.load());
    }
}

TEST_F(BusyTest, DeviceRegistrationPassesAndClearsTheFlag) {
    service_->Script("POST", "/api/a/recordheaders/sync", {418, {}, "", 1500});
    service_->Script("POST", "/api/a/boss/devices", {418, {}, ""});
    TDataModuleNet& net = Net();
    net.RequestSync();
    ASSERT_TRUE(NetBusy.load());
    // It is refused because NetBusy is set, and it logs the network-is-busy prompt.
    net.RequestSync();   // refused while the first is under way
    net.ReportDevice();  // no gate
    ASSERT_TRUE(service_->WaitForRequests(2));
    // The device answer arrives first and, on its worker, clears the flag of the running sync.
    ASSERT_TRUE(poster_.RunUntil([&] { return !NetBusy.load(); }));
    // Only the first sync reached the service, which proves the second was refused before it was
    // sent.
    EXPECT_EQ(service_->RequestsTo("/api/a/recordheaders/sync").size(), 1u);
    EXPECT_EQ(service_->RequestsTo("/api/a/boss/devices").size(), 1u);
    EXPECT_EQ(net.InFlight(), 1) << "the sync is still under way";
    ASSERT_TRUE(Settle());
    // Both answers are 418, yet only one teapot prompt appears.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "prompt network-is-busy", "busy 0", "prompt I'm a teapot"}));
}

TEST_F(BusyTest, ConcurrentExecutionsKeepTheirOwnAnswers) {
    service_->Script("GET", "/api/a/recordheaders/synced/0", {200, {}, "{\"counts\":1}", 600});
    service_->Script("GET", "/api/a/notebooks", {200, {}, "{\"notebooks\":[]}", 300});
    service_->Script("POST", "/api/a/wechat/qrcode/login", {202, {}, "qr-address"});
    service_->Script("POST", "/api/a/boss/devices", {503, {}, "", 100});
    TDataModuleNet& net = Net();
    net.RequestRemoteChanges();
    net.RequestQrCode();  // sets no busy flag, so the notebook list is not refused
    net.RequestNotebooks();
    net.ReportDevice();
    ASSERT_TRUE(Settle());
    auto calls = Calls();
    // The four answers come back on workers in no set order, so both lists are sorted before they
    // are compared.
    std::sort(calls.begin(), calls.end());
    std::vector<std::string> expected = {
        "busy 1",      "busy 1", "busy 0",   "busy 0",     "busy 0",
        "notebooks 0", "qrcode", "timer on", "syncflag 1", "prompt Service Unavailable"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(workbench_.lastQrCode, u"qr-address");
    // The remote-changes answer shows the sync flag but does not change the collection's synced
    // value.
    EXPECT_EQ(db_->GetConfig().synced, 0);
    // Every workbench call must have run on the test's main thread, through the poster.
    EXPECT_EQ(log_.offMainThread, 0);
}

}  // namespace
}  // namespace qv::test
