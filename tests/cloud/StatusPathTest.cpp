// Every handler against every kind of answer: the workbench calls each one makes, in order, and none
// while no workbench is set.
#include <gtest/gtest.h>

#include <map>

#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

using Calls = std::vector<std::string>;

// Each value stands for one request the module sends: Send maps it to the module call, and
// kRequests gives its method, path and the body scripted for it.
enum class Req { kLogin, kQrCode, kQrPoll, kNotebooks, kSelect, kCreate, kRenew, kRemote, kSync, kDevice };

// The token signed in with at the start; every scripted answer also carries it as its
// Authorization header, and it is written back into the config after each no-answer case.
const std::string kToken(120, 'z');
// Status 0 marks the case where no answer arrives at all; no HTTP status is 0, so it can sit in
// the statuses list without clashing with a real one.
constexpr int kNoAnswer = 0;

struct RequestInfo {
    Req req;
    const char* name;
    const char* method;
    const char* path;
    std::string successBody;
};

// Each successBody is served whatever the status, so the success paths get a body they can use,
// e.g. the notebooks list with one entry gives "notebooks 1" and the create answer's uuid gives
// "insert u2".
const RequestInfo kRequests[] = {
    {Req::kLogin, "login", "POST", "/api/a/auth/login", "{\"nickname\":\"Ann\"}"},
    {Req::kQrCode, "qrcode", "POST", "/api/a/wechat/qrcode/login", "https://qr.example.invalid/code.png"},
    {Req::kQrPoll, "qrpoll", "POST", "/api/a/wechat/login/subscribe", "{\"nickname\":\"Ann\"}"},
    {Req::kNotebooks, "notebooks", "GET", "/api/a/notebooks",
     "{\"notebooks\":[{\"uuid\":\"u1\",\"title\":\"t\",\"description\":\"d\",\"image\":\"i\"}]}"},
    {Req::kSelect, "select", "POST", "/api/a/notebooks/default",
     "{\"data_site\":\"d.example.invalid\",\"uuid\":\"u\",\"title\":\"t\",\"qvsession\":\"s\"}"},
    {Req::kCreate, "create", "POST", "/api/a/notebooks", "{\"uuid\":\"u2\",\"title\":\"t\",\"description\":\"\"}"},
    {Req::kRenew, "renew", "POST", "/api/a/notebooks/renew", "{}"},
    {Req::kRemote, "remote", "GET", "/api/a/recordheaders/synced/0", "{\"counts\":2}"},
    {Req::kSync, "sync", "POST", "/api/a/recordheaders/sync", "{}"},
    {Req::kDevice, "device", "POST", "/api/a/boss/devices", "{}"},
};

// Uses at(), which throws std::out_of_range for a status missing here, so any status added to the
// list in the test needs a reason phrase in this map too.
std::string Reason(int status) {
    const std::map<int, std::string> reasons = {{200, "OK"},
                                                {202, "Accepted"},
                                                {401, "Unauthorized"},
                                                {403, "Forbidden"},
                                                {409, "Conflict"},
                                                {418, "I'm a teapot"},
                                                {422, "Unprocessable Entity"},
                                                {500, "Internal Server Error"},
                                                {503, "Service Unavailable"}};
    return reasons.at(status);
}

// The account requests' protocol-error handler, ahead of the completion for 300..499.
Calls Protocol(int status) {
    switch (status) {
        case 401:
            return {"busy 0", "signout"};
        case 403:
            return {"busy 0", "prompt invalid-password"};
        case 409:
            return {"busy 0", "upgrade"};
        default:
            return {"busy 0", "prompt " + Reason(status)};
    }
}

// The error completion: 500 and above, or no answer at all, which only the requests the user waits for
// say (not the registration nor the sync-state check, sent from their workers).
Calls ErrorCompletion(Req req, int status) {
    // Here a nonzero status is always 500 or above, because Expected only sends those and
    // kNoAnswer to this function.
    if (status != kNoAnswer) return {"busy 0", "prompt " + Reason(status)};
    if (req == Req::kRemote || req == Req::kDevice) return {"busy 0"};
    return {"busy 0", "prompt msgNetUnreachable"};
}

// Concatenates the parts in the order given, so the expected calls keep the order in which the
// module makes them.
Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The requests whose expected calls begin with "busy 1", set before the request goes out.
bool SetsIndicator(Req req) {
    return req == Req::kLogin || req == Req::kQrCode || req == Req::kNotebooks || req == Req::kSelect ||
           req == Req::kCreate || req == Req::kSync;
}

// Only these requests pass a 3xx or 4xx answer through Protocol before the completion; the
// sync-state check, the sync and the device report go straight to Completion.
bool IsAccount(Req req) { return req != Req::kRemote && req != Req::kSync && req != Req::kDevice; }

// A 422 asks for a renewal, which the service refuses with 418.
Calls Renewal() { return {"busy 0", "prompt I'm a teapot", "prompt I'm a teapot"}; }

// What the completion itself does with an answer of status 200..499.
Calls Completion(Req req, int status) {
    const bool ok = status == 200 || status == 202;
    const Calls text = {"prompt " + Reason(status)};
    switch (req) {
        case Req::kLogin:
            if (status == 202) return {"busy 0", "signin Ann"};
            if (status == 403) return {"busy 0", "prompt invalid-password"};
            return Join({{"busy 0"}, text});
        case Req::kQrCode:
            return ok ? Calls{"busy 0", "qrcode", "timer on"} : Join({{"busy 0"}, text});
        case Req::kQrPoll:
            return ok ? Calls{"signin Ann"} : Calls{"timer on"};
        case Req::kNotebooks:
            return ok ? Calls{"busy 0", "notebooks 1"} : Join({{"busy 0"}, text});
        case Req::kSelect:
            return ok ? Calls{"busy 0", "bind"} : Join({{"busy 0"}, text});
        case Req::kCreate:
            return ok ? Calls{"busy 0", "insert u2"} : Join({{"busy 0"}, text});
        case Req::kRenew:
            if (status == 202) return {"syncflag 1"};  // the check is sent again and answered
            if (status == 401) return {"signout"};
            if (status == 403) return {"askpassword"};
            return text;
        case Req::kRemote:
            if (status == 200) return {"syncflag 1"};
            if (status == 422) return Renewal();
            return {};
        case Req::kSync:
            if (ok) return {"busy 0", "finishsync"};
            if (status == 401) return {"busy 0", "signout"};
            if (status == 409) return {"busy 0", "upgrade"};
            if (status == 422) return Join({{"busy 0"}, Renewal()});
            return Join({{"busy 0"}, text});
        case Req::kDevice:
            return {};
    }
    return {};
}

// Example: kSync with 409 is not an account request, so it gives "busy 1" from the indicator and
// then "busy 0", "upgrade" from Completion. kLogin with 403 gives "busy 1", then Protocol's "busy
// 0", "prompt invalid-password", then the same two calls again from Completion.
Calls Expected(Req req, int status) {
    Calls calls;
    if (SetsIndicator(req)) calls.push_back("busy 1");
    // Answers of 500 and above, and no answer at all, go only to the error completion, and skip
    // both the protocol handler and the completion.
    if (status == kNoAnswer || status >= 500) return Join({calls, ErrorCompletion(req, status)});
    if (IsAccount(req) && status >= 300) calls = Join({calls, Protocol(status)});
    return Join({calls, Completion(req, status)});
}

// The module is made before the workbench, and outlives it: meanwhile the same answers ask nobody.
// Only the poster's timer is left, except the poll's, which goes on only while the QR page shows.
Calls WithoutWorkbench(Req req, const Calls& calls) {
    // Keeps only the "timer ..." calls, and drops them too for kQrPoll. For example, kQrCode with
    // 200 leaves {"timer on"}, and kQrPoll with 401 leaves nothing.
    Calls left;
    for (const std::string& call : calls)
        if (call.rfind("timer ", 0) == 0 && req != Req::kQrPoll) left.push_back(call);
    return left;
}

class StatusPathTest : public CloudFixture {
protected:
    void Send(Req req) {
        TDataModuleNet& net = Net();
        switch (req) {
            case Req::kLogin:
                return net.RequestLogin(u"ann", u"pw");
            case Req::kQrCode:
                return net.RequestQrCode();
            case Req::kQrPoll:
                return net.RequestQrLoginPoll();
            case Req::kNotebooks:
                return net.RequestNotebooks();
            case Req::kSelect:
                return net.RequestSelectNotebook(kNotebookUuid, u"");
            case Req::kCreate:
                return net.RequestCreateNotebook(u"t", u"");
            case Req::kRenew:
                return net.RequestRenewToken(u"");
            case Req::kRemote:
                return net.RequestRemoteChanges();
            case Req::kSync:
                return net.RequestSync();
            case Req::kDevice:
                return net.ReportDevice();
        }
    }
};

// Runs 2 × 10 × 10 = 200 cases: every request, under every status, with and without a workbench.
TEST_F(StatusPathTest, EveryHandlerAgainstEveryStatus) {
    const int statuses[] = {200, 202, 401, 403, 409, 422, 418, 500, 503, kNoAnswer};
    SignIn(Utf8ToUtf16(kToken));
    Bind(Utf8ToUtf16(service_->Origin()));
    for (const bool workbench : {true, false}) {
        for (const auto& info : kRequests) {
            for (const int status : statuses) {
                SCOPED_TRACE(std::string(info.name) + " " + std::to_string(status) +
                             (workbench ? "" : ", no workbench"));
                // A fresh service for each case, so that earlier scripts and recorded requests do
                // not carry over into the next case.
                service_ = std::make_unique<StandInService>();
                // Renewals that the data answers start are refused, so the chain ends there.
                service_->Script("POST", "/api/a/notebooks/renew", {418, {}, ""});
                // This sync-state answer is what the renewal's 202 path expects to find when it
                // sends the check again ("syncflag 1").
                service_->Script("GET", "/api/a/recordheaders/synced/0", {200, {}, "{\"counts\":3}"});
                if (status != kNoAnswer) {
                    service_->Script(info.method, info.path, {status, {{"Authorization", kToken}}, info.successBody});
                }
                CloudSettings settings = Settings();
                if (status == kNoAnswer) {
                    // Nothing listens on port 1: the transfer fails without an answer.
                    settings.userBaseUrl = settings.bossBaseUrl = "http://127.0.0.1:1/api/a";
                    Bind(u"http://127.0.0.1:1");
                } else {
                    Bind(Utf8ToUtf16(service_->Origin()));
                }
                // The module is made after the settings are chosen, so in the no-answer case it
                // sends its requests to port 1.
                NewNet(settings);
                // The workbench is dropped only after the module exists, which is the order
                // WithoutWorkbench describes.
                if (!workbench) Net().SetWorkbench(nullptr);
                // Clearing the log here leaves only the calls caused by Send to be compared.
                log_.Clear();
                Send(info.req);
                ASSERT_TRUE(Settle());
                const std::vector<std::string> expected = Expected(info.req, status);
                EXPECT_EQ(Calls(), workbench ? expected : WithoutWorkbench(info.req, expected));
                EXPECT_FALSE(NetBusy.load());
                EXPECT_EQ(log_.offMainThread, 0);
                if (status == kNoAnswer) {
                    // Sets the stored token back to kToken, so the next case starts signed in with
                    // the same token.
                    db_->GetConfig().token = Utf8ToUtf16(kToken);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qv::test
