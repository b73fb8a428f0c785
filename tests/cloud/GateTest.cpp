#include <gtest/gtest.h>

#include "cloud/DataSite.h"
#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

class GateTest : public CloudFixture {};

// The rows pin the lengths: a 99-character token fails level 1 and 100 passes, while at level 2 a
// 22-character notebook identifier passes and 21 or 23 fail.
struct GateCase {
    const char* name;
    bool busy;
    std::size_t tokenLength;
    std::size_t notebookLength;
    const char16_t* server;
    int level;
    bool passes;
    const char* prompt;  // nullptr: nothing shown
};

TEST_F(GateTest, LevelsRefuseWithTheirMessage) {
    const GateCase cases[] = {
        {"busy refuses every level", true, 120, 22, u"h", 0, false, "network-is-busy"},
        {"level 0 needs no token", false, 0, 0, u"", 0, true, nullptr},
        {"99 characters are no token", false, 99, 22, u"h", 1, false, "no-logins"},
        {"100 characters pass level 1", false, 100, 0, u"", 1, true, nullptr},
        {"100 characters pass level 2", false, 100, 22, u"h", 2, true, nullptr},
        {"short notebook identifier", false, 120, 21, u"h", 2, false, "no-selected-notebook"},
        {"long notebook identifier", false, 120, 23, u"h", 2, false, "no-selected-notebook"},
        {"empty data site refuses silently", false, 120, 22, u"", 2, false, nullptr},
        {"level 1 ignores the notebook", false, 120, 0, u"", 1, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and busy flag are set afresh for each row, so each row's calls are compared on
        // their own.
        log_.Clear();
        NetBusy.store(c.busy);
        auto& config = db_->GetConfig();
        config.token = Token(c.tokenLength);
        config.notebookUuid = Text(c.notebookLength, u'n');
        config.server = c.server;
        EXPECT_EQ(Net().CheckNetReady(c.level), c.passes);
        const auto expected =
            c.prompt ? std::vector<std::string>{std::string("prompt ") + c.prompt} : std::vector<std::string>{};
        EXPECT_EQ(Calls(), expected);
    }
    // NetBusy is shared process state, and leaving it set would refuse every later test.
    NetBusy.store(false);
}

// The missing collection is reported even though the busy flag is set, so that check comes before
// the busy check.
TEST_F(GateTest, NoOpenCollectionComesFirst) {
    TDataModuleDb closed;
    TDataModuleNet net(closed, poster_, Settings());
    net.SetWorkbench(&workbench_);
    NetBusy.store(true);
    EXPECT_FALSE(net.CheckNetReady(kNetLevelOpen));
    NetBusy.store(false);
    EXPECT_EQ(Calls(), std::vector<std::string>{"prompt no-database-opened"});
}

TEST(DataSiteTest, BaseUrlFollowsTheDataSite) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"data.example.invalid\\", "https://data.example.invalid/api/a"},
        {u"https://data.example.invalid/api/a", "https://data.example.invalid/api/a"},
        {u"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/a"},
        {u"HTTPS://data.example.invalid", "https://HTTPS://data.example.invalid/api/a"},
        {u"data.example.invalid/api/a", "https://data.example.invalid/api/a"},
        {u"data.example.invalid\\\\", "https://data.example.invalid\\/api/a"},
        {u"", ""},
    };
    for (const auto& [site, expected] : cases) {
        EXPECT_EQ(DataSiteBaseUrl(site), expected) << U8(site);
    }
}

TEST_F(GateTest, LevelTwoPutsTheDataSiteOnTheDataClient) {
    SignIn();
    Bind(u"data.example.invalid\\");
    ASSERT_TRUE(Net().CheckNetReady(kNetLevelData));
    EXPECT_EQ(Net().DataBaseUrl(), "https://data.example.invalid/api/a");
}

// NetBusy is set before the nine calls, so each is refused at the gate: nine busy prompts, and no
// request at the service.
TEST_F(GateTest, RefusedRequestsSendNothing) {
    NetBusy.store(true);
    SignIn();
    Bind(Utf8ToUtf16(service_->Origin()));
    Net().RequestLogin(u"a", u"b");
    Net().RequestQrCode();
    Net().RequestQrLoginPoll();
    Net().RequestNotebooks();
    Net().RequestSelectNotebook(kNotebookUuid, u"");
    Net().RequestCreateNotebook(u"t", u"");
    Net().RequestRenewToken(u"");
    Net().RequestRemoteChanges();
    Net().RequestSync();
    ASSERT_TRUE(Settle());
    NetBusy.store(false);
    EXPECT_TRUE(service_->Requests().empty());
    EXPECT_EQ(Calls(), std::vector<std::string>(9, "prompt network-is-busy"));
}

}  // namespace
}  // namespace qv::test
