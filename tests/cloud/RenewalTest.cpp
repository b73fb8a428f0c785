/*
 * Checks how the network module handles token renewal and notebook answers against a
 * StandInService scripted per request path. SetUp signs in with a 120-character token, sets a
 * nickname and binds to the service's origin. Each test then scripts answers, fires a request
 * through Net() and waits with Settle(). It then compares the service's recorded requests, the
 * logged workbench calls and the stored config.
 */
#include <gtest/gtest.h>

#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

class RenewalTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        SignIn(Token(120, u'o'));
        db_->GetConfig().nickname = u"Ann";
        Bind(Utf8ToUtf16(service_->Origin()));
    }
    // At 130 characters this value is longer than the 86-character values that
    // OnlyAcceptedLongTokensAreTaken and NotebookAnswers show being refused.
    const std::string fresh_ = std::string(130, 'f');
};

TEST_F(RenewalTest, RenewedTokenResendsTheRefusedDataRequest) {
    const struct {
        const char* name;
        std::function<void(TDataModuleNet&)> send;
        const char* method;
        const char* path;
    } cases[] = {
        {"sync", [](TDataModuleNet& n) { n.RequestSync(); }, "POST", "/api/a/recordheaders/sync"},
        {"sync state", [](TDataModuleNet& n) { n.RequestRemoteChanges(); }, "GET", "/api/a/recordheaders/synced/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new service, so recorded requests and scripts from the previous case
        // cannot leak in. Binding and signing in are redone because the old binding named the
        // previous service's origin.
        service_ = std::make_unique<StandInService>();
        Bind(Utf8ToUtf16(service_->Origin()));
        SignIn(Token(120, u'o'));
        // The one-shot 422 answers only the first request, and Handle then falls back to the fixed
        // 418. The re-sent request is therefore refused differently, and the check on the renew
        // path below shows it triggers no second renewal.
        service_->ScriptOnce(c.method, c.path, {422, {}, ""});
        service_->Script(c.method, c.path, {418, {}, "{}"});
        service_->Script("POST", "/api/a/notebooks/renew", {202, {{"Authorization", fresh_}}, ""});
        NewNet(Settings());
        c.send(Net());
        ASSERT_TRUE(Settle());
        // Exactly two requests go to the path: the refused one with the old token and the resend
        // carrying the renewed one.
        const auto again = service_->RequestsTo(c.path);
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(again[0].Header("Authorization"), std::string(120, 'o'));
        EXPECT_EQ(again[1].Header("Authorization"), fresh_);
        EXPECT_EQ(service_->RequestsTo("/api/a/notebooks/renew").size(), 1u);
        // The renewed token is stored, while the nickname set in SetUp survives the renewal.
        EXPECT_EQ(U8(db_->GetConfig().token), fresh_);
        EXPECT_EQ(db_->GetConfig().nickname, u"Ann");
        EXPECT_EQ(log_.offMainThread, 0);
    }
}

// Covers renewal answers that are not taken: a 200, a 202 whose token is too short, a 403 and a
// 401. Each leaves the stored token as it was and sends nothing beyond the renew request itself.
TEST_F(RenewalTest, OnlyAcceptedLongTokensAreTaken) {
    const struct {
        const char* name;
        ScriptedAnswer renew;
        std::vector<std::string> calls;
    } cases[] = {
        {"200 is not taken", {200, {{"Authorization", fresh_}}, ""}, {"prompt OK"}},
        {"token of 100", {202, {{"Authorization", std::string(86, 'x')}}, ""}, {}},
        {"403 asks for the notebook password", {403, {}, ""}, {"busy 0", "prompt invalid-password", "askpassword"}},
        {"401 signs out twice", {401, {}, ""}, {"busy 0", "signout", "signout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        service_->Script("POST", "/api/a/notebooks/renew", c.renew);
        // Counting all requests before the call lets the check below prove that only the renew
        // request went out.
        const std::size_t before = service_->Requests().size();
        Net().RequestRenewToken(u"secret");
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(service_->Requests().size(), before + 1) << "nothing re-sent";
        EXPECT_EQ(db_->GetConfig().token, Token(120, u'o'));
    }
    // The password passed to RequestRenewToken travels as a JSON body.
    EXPECT_EQ(service_->RequestsTo("/api/a/notebooks/renew").back().body, "{\"password\":\"secret\"}");
}

// A parseable notebook list reports its count, while unparseable text reports nothing past busy.
// Selecting a notebook binds the workbench on the 200 answer with a 101-character token but not on
// the 202 with an 86-character one.
TEST_F(RenewalTest, NotebookAnswers) {
    const std::string token(101, 'n');
    service_->Script("GET", "/api/a/notebooks", {200, {}, "{\"notebooks\":[]}"});
    Net().RequestNotebooks();
    ASSERT_TRUE(Settle());
    service_->Script("GET", "/api/a/notebooks", {200, {}, "not json"});
    Net().RequestNotebooks();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "notebooks 0", "busy 1", "busy 0"}));

    log_.Clear();
    const std::string chosen =
        "{\"data_site\":\"d.example.invalid\",\"uuid\":\"NB\",\"title\":\"Mine\",\"qvsession\":\"S\"}";
    service_->Script("POST", "/api/a/notebooks/default", {200, {{"Authorization", token}}, chosen});
    Net().RequestSelectNotebook(u"NB", u"");
    ASSERT_TRUE(Settle());
    // The bind arguments come in order: the token, data_site, qvsession, the uuid and the title
    // from the answer.
    EXPECT_EQ(workbench_.lastBind, (std::vector<Text>{Utf8ToUtf16(token), u"d.example.invalid", u"S", u"NB", u"Mine"}));
    service_->Script("POST", "/api/a/notebooks/default", {202, {{"Authorization", std::string(86, 'n')}}, chosen});
    Net().RequestSelectNotebook(u"NB", u"");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "bind", "busy 1", "busy 0"}));
    // The empty password argument is still sent, as an empty string field.
    EXPECT_EQ(service_->RequestsTo("/api/a/notebooks/default").back().body, "{\"uuid\":\"NB\",\"password\":\"\"}");
}

}  // namespace
}  // namespace qv::test
