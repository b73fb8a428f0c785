// Addresses a service answer hands out are held to https: plain http goes only to the services the
// settings name on this machine, whatever port on it a notebook or device answer points at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cloud/JsonBody.h"
#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class HandedOutAddressTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        elsewhere_ = std::make_unique<StandInService>();
        // Would it be asked, the other listener answers like a data service.
        elsewhere_->Script("POST", "/api/a/recordheaders/sync", {200, {}, "{}"});
        elsewhere_->Script("GET", "/api/a/recordheaders/synced/0", {200, {}, "{\"counts\":0}"});
        elsewhere_->Script("GET", "/files/update.bin", {200, {}, "bytes"});
    }
    void TearDown() override {
        elsewhere_.reset();
        CloudFixture::TearDown();
    }
    // The chosen notebook's answer names the data site; the workbench binds what it is given.
    void ChooseNotebookWithDataSite(const std::string& site) {
        const std::string token(120, 'n');
        service_->Script("POST", "/api/a/notebooks/default",
                         {202,
                          {{"Authorization", token}},
                          EncodeStringObject({{"data_site", site},
                                              {"uuid", U8(kNotebookUuid)},
                                              {"title", "Work"},
                                              {"qvsession", U8(db_->GetConfig().session)}})});
        SignIn();
        Net().RequestSelectNotebook(kNotebookUuid, Text());
        ASSERT_TRUE(Settle());
        ASSERT_EQ(workbench_.lastBind.size(), 5u);
        ASSERT_EQ(U8(workbench_.lastBind[1]), site);
        SignIn(workbench_.lastBind[0]);
        Bind(workbench_.lastBind[1]);
    }
    std::unique_ptr<StandInService> elsewhere_;
};

TEST_F(HandedOutAddressTest, APlainDataSiteOnAnotherPortGetsNoRequest) {
    const std::string port = std::to_string(elsewhere_->Port());
    const struct {
        const char* name;
        std::string site;
    } cases[] = {
        {"origin", elsewhere_->Origin()},
        {"with the path", elsewhere_->BaseUrl()},
        {"by name", "http://localhost:" + port},
        {"a trailing backslash", elsewhere_->Origin() + "\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseNotebookWithDataSite(c.site);
        log_.Clear();
        Net().RequestSync();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "prompt msgNetAddressRefused"}));
        EXPECT_FALSE(NetBusy.load());
        // The check at open runs behind the user's back: refused as well, and quietly (its error completion only
        // turns the indicator off).
        log_.Clear();
        Net().RequestRemoteChanges();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Calls(), std::vector<std::string>{"busy 0"});
        EXPECT_TRUE(elsewhere_->Requests().empty()) << elsewhere_->Requests().front().path;
    }
}

// The configured service handing out its own origin as the data site is still used: the settings name it.
TEST_F(HandedOutAddressTest, TheConfiguredServiceAsDataSiteIsUsed) {
    ChooseNotebookWithDataSite(service_->Origin());
    service_->Script("POST", "/api/a/recordheaders/sync", {418, {}, ""});
    log_.Clear();
    Net().RequestSync();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "prompt I'm a teapot"}));
    EXPECT_EQ(service_->RequestsTo("/api/a/recordheaders/sync").size(), 1u);
}

// An update file the device answer links to on plain http elsewhere on this machine is not fetched.
TEST_F(HandedOutAddressTest, APlainUpdateLinkOnAnotherPortIsNotFetched) {
    const std::string list =
        "[{\"name\":\"update.bin\",\"md5\":\"0\",\"link\":\"" + elsewhere_->Origin() + "/files/update.bin\"}]";
    Net().DownloadUpdates(list);
    EXPECT_TRUE(elsewhere_->Requests().empty());
    EXPECT_FALSE(fs::exists(dir_ / "tmp" / "quivra_updater" / "update.bin"));
}

}  // namespace
}  // namespace qv::test
