/*
 * Checks sign-in through TDataModuleNet against a StandInService: how the login body is built,
 * which accepted answers lead to a signed-in state, how a token is pulled from raw header lines,
 * and how QR-code polling is driven by a timer and stopped. Each case scripts the service, calls a
 * Request method, waits with Settle() and compares the recorded request bodies and the logged
 * workbench calls.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "store/support/JsonAccess.h"
#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

class SignInTest : public CloudFixture {};

TEST_F(SignInTest, AccountTypeFollowsTheAtSign) {
    // A 418 answer makes each login end quickly; only the request body sent is checked here.
    service_->Script("POST", "/api/a/auth/login", {418, {}, ""});
    // Any account containing '@', even "@" alone, is sent as "email"; all others, the empty one
    // included, are sent as "phone".
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"ann@example.invalid", "email"}, {u"@", "email"}, {u"13800000000", "phone"}, {u"", "phone"}};
    for (const auto& [account, type] : cases) {
        Net().RequestLogin(account, u"p\u00e4ss");
        ASSERT_TRUE(Settle());
        rapidjson::Document body;
        body.Parse(service_->RequestsTo("/api/a/auth/login").back().body.c_str());
        EXPECT_EQ(JsonGetTextUtf8(&body, "type"), type);
        EXPECT_EQ(JsonGetText(&body, "account"), account);
        EXPECT_EQ(JsonGetText(&body, "password"), u"p\u00e4ss");
        EXPECT_EQ(JsonGetTextUtf8(&body, "from"), "10");
    }
    // The raw body writes the non-ASCII password character as an escape with uppercase hex, not as
    // UTF-8 bytes.
    EXPECT_NE(service_->RequestsTo("/api/a/auth/login").back().body.find("p\\u00E4ss"), std::string::npos);
}

// A 202 answer signs in only with an Authorization header and a nickname. The nickname is either a
// non-empty JSON "nickname" or a non-JSON body shorter than 64 characters, taken as the name
// itself (63 passes, 64 does not).
TEST_F(SignInTest, AcceptedAnswersNeedTokenAndNickname) {
    const std::string token(120, 'T');
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        const char* outcome;
    } cases[] = {
        {"json nickname", {{"Authorization", token}}, "{\"nickname\":\"Ann\"}", "signin Ann"},
        {"json without nickname", {{"Authorization", token}}, "{\"name\":\"Ann\"}", "prompt unknown-error"},
        {"json empty nickname", {{"Authorization", token}}, "{\"nickname\":\"\"}", "prompt unknown-error"},
        {"text of 63",
         {{"Authorization", token}},
         std::string(63, 'n'),
         "signin nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"text of 64", {{"Authorization", token}}, std::string(64, 'n'), "prompt unknown-error"},
        {"empty body", {{"Authorization", token}}, "", "prompt unknown-error"},
        {"no token", {}, "{\"nickname\":\"Ann\"}", "prompt unknown-error"},
        {"short token is taken whole", {{"Authorization", "short"}}, "{\"nickname\":\"Ann\"}", "signin Ann"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_->Script("POST", "/api/a/auth/login", {202, c.headers, c.body});
        log_.Clear();
        Net().RequestLogin(u"ann", u"pw");
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", c.outcome}));
    }
    // The last case's token is the whole "Authorization=short" line, since lines of at most 100
    // characters keep their name (see the test below).
    EXPECT_EQ(workbench_.lastToken, u"Authorization=short");
}

// GetAuthorizationToken scans "name=value" lines and uses the first whose name matches
// Authorization regardless of case. It returns the value alone when the line is over 100
// characters and the whole line otherwise. "Authorization=" is 14 characters, so an 86-character
// value makes a 100-character line kept whole, while 87 makes 101 and returns just the value. No
// matching line gives an empty result.
TEST(AuthorizationTokenTest, LongLinesLoseTheirName) {
    const std::string v90(90, 'a'), v80(80, 'b'), v86(86, 'c'), v87(87, 'd');
    const struct {
        std::vector<std::string> headers;
        std::string expected;
    } cases[] = {
        {{"Authorization=" + v90}, v90},
        {{"Authorization=" + v80}, "Authorization=" + v80},
        {{"Authorization=" + v86}, "Authorization=" + v86},  // 100 characters: kept whole
        {{"Authorization=" + v87}, v87},                     // 101 characters
        {{"authorization=" + v90}, v90},
        {{"X-Authorization=" + v90, "Content-Type=text/plain"}, ""},
        {{"Authorization=" + v90, "Authorization=" + v87}, v90},
        {{}, ""},
    };
    for (const auto& c : cases) {
        HttpAnswer answer;
        answer.headers = c.headers;
        EXPECT_EQ(U8(TDataModuleNet::GetAuthorizationToken(answer)), c.expected);
    }
}

// A QR answer shows the code and starts a timer with an interval of 3600. Each tick turns the
// timer off and polls the subscribe path with the id from RequestQrCode. The timer restarts after
// a refused poll, but not when the network is busy or when an unaccepted answer arrives while the
// QR layout is hidden.
TEST_F(SignInTest, QrPollingRunsWhileTheQrLayoutIsShown) {
    const std::string token(120, 'Q');
    service_->Script("POST", "/api/a/wechat/qrcode/login", {200, {}, "https://qr.example.invalid/1.png"});
    service_->Script("POST", "/api/a/wechat/login/subscribe", {418, {}, ""});
    TDataModuleNet& net = Net();

    net.RequestQrCode();
    // The id exists as soon as RequestQrCode returns, and the poll below must carry this same
    // value.
    const std::uint32_t id = net.QrLoginId();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "qrcode", "timer on"}));
    EXPECT_EQ(workbench_.lastQrCode, u"https://qr.example.invalid/1.png");
    EXPECT_EQ(poster_.TimerInterval(), 3600);
    EXPECT_FALSE(NetBusy.load());

    // Not yet scanned: the poll is refused and the timer waits again.
    log_.Clear();
    net.OnTimer(NetTimer::kQrcode);
    ASSERT_TRUE(Settle());
    // The refusal's status text is shown as a prompt, and the timer is turned back on for another
    // try.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"timer off", "busy 0", "prompt I'm a teapot", "timer on"}));
    rapidjson::Document poll;
    poll.Parse(service_->RequestsTo("/api/a/wechat/login/subscribe").back().body.c_str());
    EXPECT_EQ(JsonGetTextUtf8(&poll, "id"), std::to_string(id));
    EXPECT_EQ(JsonGetTextUtf8(&poll, "from"), "10");

    // Another request under way: the poll is refused at the gate and polling ends.
    log_.Clear();
    // NetBusy is set only around the tick, so the poll is refused before any request goes out and
    // the timer is left off.
    NetBusy.store(true);
    net.OnTimer(NetTimer::kQrcode);
    NetBusy.store(false);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"timer off", "prompt network-is-busy"}));
    EXPECT_FALSE(poster_.TimerEnabled());

    // The account layout is shown: an unaccepted answer ends the polling.
    log_.Clear();
    // With the QR layout hidden, a 202 without a token only stops the timer: there is no prompt
    // and no restart.
    workbench_.qrShown = false;
    service_->Script("POST", "/api/a/wechat/login/subscribe", {202, {}, "{}"});
    net.TimerQrcodeTimer();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"timer off"}));

    // Scanned: signed in, no further poll.
    log_.Clear();
    // A 202 carrying a token and a nickname signs in and leaves the timer off.
    workbench_.qrShown = true;
    service_->Script("POST", "/api/a/wechat/login/subscribe",
                     {202, {{"Authorization", token}}, "{\"nickname\":\"Q\"}"});
    net.TimerQrcodeTimer();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"timer off", "signin Q"}));
    EXPECT_EQ(U8(workbench_.lastToken), token);
    EXPECT_FALSE(poster_.TimerEnabled());
}

// Each RequestQrCode sends its own request. The id in the last one is QrLoginId(), within five
// seconds of the current Unix time in seconds.
TEST_F(SignInTest, EveryQrCodeRenewsTheId) {
    service_->Script("POST", "/api/a/wechat/qrcode/login", {418, {}, ""});
    Net().RequestQrCode();
    Net().RequestQrCode();
    ASSERT_TRUE(Settle());
    const auto codes = service_->RequestsTo("/api/a/wechat/qrcode/login");
    ASSERT_EQ(codes.size(), 2u);
    rapidjson::Document last;
    last.Parse(codes.back().body.c_str());
    EXPECT_EQ(JsonGetTextUtf8(&last, "id"), std::to_string(Net().QrLoginId()));
    EXPECT_NEAR(static_cast<double>(Net().QrLoginId()), static_cast<double>(std::time(nullptr)), 5.0);
}

}  // namespace
}  // namespace qv::test
