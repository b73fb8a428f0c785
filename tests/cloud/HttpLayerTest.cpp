#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "cloud/HttpClient.h"
#include "cloud/NetFailure.h"
#include "tests/cloud/CloudFixture.h"
#include "tests/cloud/SlowService.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

const std::string kLongToken(120, 'k');

// A self-signed certificate for 127.0.0.1, made fresh for the run.
bool MakeCertificate(const fs::path& dir) {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class HttpLayerTest : public CloudFixture {};

// Answers one connection with canned bytes: the stand-in service always writes the standard
// reason phrase, the real services need not.
class OneShotResponder {
public:
    explicit OneShotResponder(std::string reply) : reply_(std::move(reply)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            send(client, reply_.data(), reply_.size(), 0);
            close(client);
        });
    }
    ~OneShotResponder() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(HttpLayerTest, StatusTextIsTheServicesOwnPhrase) {
    OneShotResponder responder(
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 422 Token   expired, renew\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
        "Authorization:  spaced \r\nContent-Length: 4\r\nConnection: close\r\n\r\ncaf\xE9");
    HttpRequest request;
    request.url = responder.Url();
    const HttpAnswer answer = PerformHttp(request, PlainTo(request.url));
    ASSERT_TRUE(answer.received) << answer.error;
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.statusText, "Token   expired, renew");
    EXPECT_EQ(answer.headers,
              (std::vector<std::string>{"Content-Type=text/plain; charset=ISO-8859-1", "Authorization=spaced",
                                        "Content-Length=4", "Connection=close"}));
    EXPECT_EQ(answer.body, "caf\xC3\xA9");
}

TEST_F(HttpLayerTest, AWindows1252AnswerIsDecodedAsWindows1252) {
    OneShotResponder responder(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=windows-1252\r\nContent-Length: 6\r\n"
        "Connection: close\r\n\r\n\x80 \x93x\x94\xE9");
    HttpRequest request;
    request.url = responder.Url();
    const HttpAnswer answer = PerformHttp(request, PlainTo(request.url));
    ASSERT_TRUE(answer.received) << answer.error;
    EXPECT_EQ(answer.body, "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D\xC3\xA9");
}

// gzip of count zero bytes, made piece by piece so the expansion is never held here.
std::string GzipOfZeros(std::size_t count) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> buffer(1 << 16);
    std::string out;
    for (std::size_t left = count;;) {
        const std::size_t n = std::min(left, zeros.size());
        left -= n;
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

// A sanitizer's own bookkeeping grows with the memory a test touches: the peak then says nothing of ours.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsOurs = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kPeakIsOurs = false;
#else
constexpr bool kPeakIsOurs = true;
#endif
#else
constexpr bool kPeakIsOurs = true;
#endif

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A small compressed answer that expands to 1 GB: the client stops at its limit, holds no more than that,
// and the user is told.
TEST_F(HttpLayerTest, AnAnswerThatExpandsPastTheLimitIsRefusedWithoutBeingHeld) {
    constexpr std::size_t kExpanded = std::size_t{1} << 30;
    const std::string bomb = GzipOfZeros(kExpanded);
    ASSERT_GT(bomb.size(), 0u);
    ASSERT_LT(bomb.size(), std::size_t{4} << 20);
    const ScriptedAnswer answer{200, {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}}, bomb};
    service_->Script("GET", "/api/a/bomb", answer);
    service_->Script("POST", "/api/a/recordheaders/sync", answer);

    const long before = PeakKilobytes();
    HttpRequest request;
    request.url = service_->BaseUrl() + "/bomb";
    const HttpAnswer direct = PerformHttp(request, PlainTo(request.url));
    EXPECT_FALSE(direct.received);
    EXPECT_TRUE(direct.tooLarge) << direct.error;
    EXPECT_TRUE(direct.body.empty());

    SignIn();
    Bind(Utf8ToUtf16(service_->Origin()));
    log_.Clear();
    Net().RequestSync();
    ASSERT_TRUE(poster_.Settle(Net(), 120000));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "prompt msgAnswerTooLarge"}));
    EXPECT_FALSE(NetBusy.load());
    // The limit and what goes with it, far from the 1 GB the body expands to.
    const long grown = (PeakKilobytes() - before) * 1024;
    if (kPeakIsOurs) EXPECT_LT(grown, static_cast<long>(kMaxAnswerBytes + kMaxAnswerBytes / 2)) << grown;
}

// Just under the limit the answer is whole.
TEST_F(HttpLayerTest, AnAnswerUpToTheLimitIsTakenWhole) {
    service_->Script("GET", "/api/a/large", {200, {{"Content-Encoding", "gzip"}}, GzipOfZeros(kMaxAnswerBytes)});
    HttpRequest request;
    request.url = service_->BaseUrl() + "/large";
    const long before = PeakKilobytes();
    const HttpAnswer answer = PerformHttp(request, PlainTo(request.url));
    ASSERT_TRUE(answer.received) << answer.error;
    EXPECT_EQ(answer.body.size(), kMaxAnswerBytes);
    EXPECT_EQ(answer.body.find_first_not_of('\0'), std::string::npos);
    // The body is held once on its way out, never beside a copy of itself.
    const long grown = (PeakKilobytes() - before) * 1024;
    if (kPeakIsOurs) EXPECT_LT(grown, static_cast<long>(kMaxAnswerBytes + kMaxAnswerBytes / 2)) << grown;
}

TEST_F(HttpLayerTest, AnswerCarriesStatusReasonHeadersAndBody) {
    service_->Script("POST", "/api/a/echo", {418, {{"X-One", "1"}, {"Authorization", "abc"}}, "b\xC3\xA9"});
    HttpRequest request;
    request.method = "POST";
    request.url = service_->BaseUrl() + "/echo";
    request.body = "{}";
    request.headers = {{"Content-Type", "application/json"}};
    const HttpAnswer answer = PerformHttp(request, PlainTo(request.url));
    ASSERT_TRUE(answer.received) << answer.error;
    EXPECT_EQ(answer.status, 418);
    EXPECT_EQ(answer.statusText, "I'm a teapot");
    EXPECT_NE(std::find(answer.headers.begin(), answer.headers.end(), "X-One=1"), answer.headers.end());
    EXPECT_NE(std::find(answer.headers.begin(), answer.headers.end(), "Authorization=abc"), answer.headers.end());
    EXPECT_EQ(answer.body, "b\xC3\xA9");
    const auto seen = service_->RequestsTo("/api/a/echo");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("User-Agent"), "Quivra Client/1.0");
    EXPECT_EQ(seen[0].body, "{}");
}

TEST_F(HttpLayerTest, NoListenerMeansNoAnswer) {
    HttpRequest request;
    request.url = "http://127.0.0.1:1/api/a/x";
    const HttpAnswer answer = PerformHttp(request, PlainTo(request.url));
    EXPECT_FALSE(answer.received);
    EXPECT_EQ(answer.status, 0);
}

// What the user is told of an exchange: why no answer came, in words of the table alone (the client's own
// sentence stays for the debug log), or the status of an answer that has no words of its own. "Refused" is
// said only of a service that answered with a refusal.
TEST_F(HttpLayerTest, AFailureIsToldByWhatWentWrong) {
    ASSERT_TRUE(MakeCertificate(dir_)) << "openssl CLI missing";
    StandInService untrusted((dir_ / "cert.pem").string(), (dir_ / "key.pem").string());
    SlowService silent;
    OneShotResponder bare("HTTP/1.1 502 \r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    OneShotResponder refusing("HTTP/1.1 404 \r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    OneShotResponder worded("HTTP/1.1 503 Down for repairs\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    struct Case {
        const char* name;
        std::string url;
        bool configured;  // the settings name the address's origin
        HttpFailure failure;
        Text key;
        std::vector<Text> args;
    };
    const Case cases[] = {
        {"reserved default host",
         "https://account.quivra.invalid/api/a/x",
         true,
         HttpFailure::kNotConfigured,
         kMsgNetNotConfigured,
         {}},
        {"plain http elsewhere",
         "http://192.0.2.1/api/a/x",
         true,
         HttpFailure::kAddressRefused,
         kMsgNetAddressRefused,
         {}},
        {"plain http here, named by no setting",
         "http://127.0.0.1:1/api/a/x",
         false,
         HttpFailure::kAddressRefused,
         kMsgNetAddressRefused,
         {}},
        {"plain http with credentials",
         "http://ann:pw@127.0.0.1:1/x",
         true,
         HttpFailure::kAddressRefused,
         kMsgNetAddressRefused,
         {}},
        {"no address", "", true, HttpFailure::kAddressRefused, kMsgNetAddressRefused, {}},
        {"not http", "ftp://127.0.0.1/x", true, HttpFailure::kAddressRefused, kMsgNetAddressRefused, {}},
        {"nobody listening", "http://127.0.0.1:1/api/a/x", true, HttpFailure::kUnreachable, kMsgNetUnreachable, {}},
        {"silent service", silent.Url("/api/a/x"), true, HttpFailure::kTimedOut, kMsgNetTimedOut, {}},
        {"untrusted certificate", untrusted.BaseUrl() + "/x", true, HttpFailure::kInsecure, kMsgNetInsecure, {}},
        {"5xx without words", bare.Url(), true, HttpFailure::kNone, kMsgNetServiceFailed, {u"HTTP 502"}},
        {"4xx without words", refusing.Url(), true, HttpFailure::kNone, kMsgNetRefused, {u"HTTP 404"}},
        {"status with words", worded.Url(), true, HttpFailure::kNone, u"Down for repairs", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = c.url;
        HttpOptions options = c.configured ? PlainTo(c.url) : HttpOptions{};
        // The silent service is waited for briefly; the others answer at once, however loaded the machine.
        if (c.failure == HttpFailure::kTimedOut) options.readTimeoutMs = 200;
        const HttpAnswer answer = PerformHttp(request, options);
        EXPECT_EQ(answer.failure, c.failure);
        const NetMessage message = FailureMessageOf(answer);
        EXPECT_EQ(U8(message.key), U8(c.key));
        EXPECT_EQ(message.args, c.args);
        // The client's reason is kept for the debug log.
        if (!answer.received) {
            EXPECT_FALSE(answer.error.empty());
        }
    }
    EXPECT_TRUE(untrusted.Requests().empty()) << "nothing gets past a handshake the client refused";
    // A cancelled exchange, or a handler that failed on a good answer, has nothing to tell.
    EXPECT_TRUE(FailureMessageOf(HttpAnswer{}).key.empty());
}

// A download goes to the same addresses as a request, and a refused one leaves nothing behind.
TEST_F(HttpLayerTest, ADownloadIsHeldToTheSameAddresses) {
    service_->Script("GET", "/files/f", {200, {}, "bytes"});
    const std::string url = service_->Origin() + "/files/f";
    const fs::path file = dir_ / "download";
    std::string error;
    EXPECT_EQ(DownloadToFile(url, file.string(), HttpOptions{}, &error), DownloadResult::kFailed);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(service_->Requests().empty());
    EXPECT_EQ(DownloadToFile(url, file.string(), PlainTo(service_->BaseUrl()), &error), DownloadResult::kOk) << error;
    EXPECT_EQ(service_->RequestsTo("/files/f").size(), 1u);
}

double SecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A service that takes the request and never answers: the read time-out ends GET and POST alike, a
// large body included. The upper bound leaves a loaded machine room, and stays below the connection's
// time-out, set far above it, so that no other limit can end the wait in its place.
TEST_F(HttpLayerTest, TheReadTimeOutHoldsForEveryMethod) {
    for (const std::string method : {"GET", "POST"}) {
        SlowService silent;
        HttpRequest request;
        request.method = method;
        request.url = silent.Url();
        if (method == "POST") request.body = std::string(300000, 'b');
        HttpOptions options = PlainTo(request.url);
        options.readTimeoutMs = 1000;
        options.connectTimeoutMs = 120000;
        HttpAnswer answer;
        const double seconds = SecondsOf([&] { answer = PerformHttp(request, options); });
        EXPECT_FALSE(answer.received) << method;
        EXPECT_FALSE(answer.cancelled) << method;
        EXPECT_TRUE(silent.RequestArrived()) << method;
        EXPECT_GE(seconds, 1.0) << method;
        EXPECT_LT(seconds, 60.0) << method;
    }
}

// The clock restarts with every byte: an answer that trickles in over more than the time-out, a
// byte at a time, arrives whole. Each pause leaves the time-out nearly two seconds of room for a
// loaded machine; together they last longer than it.
TEST_F(HttpLayerTest, TheReadTimeOutCountsFromTheLastByteReceived) {
    const std::string body = "trickled in.";
    std::vector<SlowService::Piece> script{
        {0, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"}};
    for (char c : body) script.push_back({250, std::string(1, c)});
    SlowService slow(script);
    HttpRequest request;
    request.method = "POST";
    request.url = slow.Url();
    request.body = "{}";
    HttpOptions options = PlainTo(request.url);
    options.readTimeoutMs = 2000;
    HttpAnswer answer;
    const double seconds = SecondsOf([&] { answer = PerformHttp(request, options); });
    ASSERT_TRUE(answer.received) << answer.error;
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, body);
    EXPECT_GT(seconds, 2.0);
}

// Cancelling ends a request that waits for a silent service long before its time-out (the bound is a
// quarter of it: room for a loaded machine, and no wait for the time-out gets under it).
TEST_F(HttpLayerTest, ACancelledRequestEndsAtOnce) {
    SlowService silent;
    std::atomic<bool> cancel{false};
    HttpRequest request;
    request.url = silent.Url();
    HttpOptions options = PlainTo(request.url);
    options.readTimeoutMs = 120000;
    options.cancel = &cancel;
    HttpAnswer answer;
    std::thread worker([&] { answer = PerformHttp(request, options); });
    while (!silent.RequestArrived()) std::this_thread::yield();
    const double seconds = SecondsOf([&] {
        cancel = true;
        worker.join();
    });
    EXPECT_FALSE(answer.received);
    EXPECT_TRUE(answer.cancelled);
    EXPECT_LT(seconds, 30.0);

    const fs::path file = dir_ / "download";
    std::string error;
    SlowService another;
    EXPECT_EQ(DownloadToFile(another.Url(), file.string(), PlainTo(another.Url(), options), &error),
              DownloadResult::kFailed);
}

// The way out never sits out a request: the module's end cancels what is under way (the bound as above).
TEST_F(HttpLayerTest, TheModuleEndsWithoutWaitingForASilentService) {
    SlowService silent;
    CloudSettings settings = Settings();
    settings.userBaseUrl = silent.Url("/api/a");
    settings.readTimeoutMs = 120000;
    NewNet(settings).RequestLogin(u"ann", u"secret");
    while (!silent.RequestArrived()) std::this_thread::yield();
    EXPECT_LT(SecondsOf([&] { net_.reset(); }), 30.0);
    poster_.Discard();
}

TEST_F(HttpLayerTest, TlsWithTheTestCaAndRefusalWithout) {
    ASSERT_TRUE(MakeCertificate(dir_)) << "openssl CLI missing";
    StandInService tls((dir_ / "cert.pem").string(), (dir_ / "key.pem").string());
    tls.Script("GET", "/api/a/hello", {200, {}, "hi"});

    HttpRequest request;
    request.url = tls.BaseUrl() + "/hello";
    HttpOptions trusted;
    trusted.caFile = (dir_ / "cert.pem").string();
    const HttpAnswer good = PerformHttp(request, trusted);
    ASSERT_TRUE(good.received) << good.error;
    EXPECT_EQ(good.body, "hi");

    const HttpAnswer refused = PerformHttp(request, HttpOptions{});
    EXPECT_FALSE(refused.received);
    EXPECT_EQ(refused.failure, HttpFailure::kInsecure);
    EXPECT_EQ(tls.RequestsTo("/api/a/hello").size(), 1u);  // the refused one never got past the handshake
}

TEST_F(HttpLayerTest, SignInAndSyncOverTls) {
    ASSERT_TRUE(MakeCertificate(dir_));
    StandInService tls((dir_ / "cert.pem").string(), (dir_ / "key.pem").string());
    tls.Script("POST", "/api/a/auth/login", {202, {{"Authorization", kLongToken}}, "{\"nickname\":\"Ann\"}"});
    tls.AddNotebook(U8(kNotebookUuid), U8(db_->GetConfig().session));
    tls.AddDataClient(kLongToken, U8(kNotebookUuid));
    CloudSettings settings = Settings();
    settings.userBaseUrl = tls.BaseUrl();
    settings.caFile = (dir_ / "cert.pem").string();
    TDataModuleNet& net = NewNet(settings);
    net.RequestLogin(u"ann@example.invalid", u"pw");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "signin Ann"}));

    log_.Clear();
    SignIn(Utf8ToUtf16(kLongToken));
    Bind(Utf8ToUtf16(tls.Origin()));
    workbench_.onFinishSync = [this](const std::string& answer) { EXPECT_TRUE(db_->ApplySync(answer)); };
    net.RequestSync();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "finishsync"}));
    EXPECT_EQ(db_->GetConfig().synced, 1);

    // Without the test CA the same service is not trusted: no answer, the indicator goes and the user is
    // told that the secure connection failed, in the table's words alone.
    log_.Clear();
    settings.caFile.clear();
    NewNet(settings).RequestLogin(u"ann", u"pw");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "prompt msgNetInsecure"}));
    EXPECT_FALSE(NetBusy.load());
}

class AuthorizationTest : public CloudFixture {};

TEST_F(AuthorizationTest, HeaderFollowsTheGateOfEachClient) {
    for (const char* path : {"/api/a/auth/login", "/api/a/notebooks", "/api/a/boss/devices",
                             "/api/a/recordheaders/synced/0", "/api/a/notebooks/renew"}) {
        service_->Script("GET", path, {418, {}, ""});
        service_->Script("POST", path, {418, {}, ""});
    }
    const std::string token = std::string(110, 'a');
    SignIn(Utf8ToUtf16(token));
    Bind(Utf8ToUtf16(service_->Origin()));
    auto last = [this](const std::string& path) {
        const auto seen = service_->RequestsTo(path);
        return seen.empty() ? RecordedRequest{} : seen.back();
    };

    Net().RequestLogin(u"a", u"b");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(last("/api/a/auth/login").HasHeader("Authorization")) << "before any account request";

    Net().RequestNotebooks();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(last("/api/a/notebooks").Header("Authorization"), token);

    Net().RequestLogin(u"a", u"b");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(last("/api/a/auth/login").Header("Authorization"), token) << "the client keeps it";

    Net().ReportDevice();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(last("/api/a/boss/devices").HasHeader("Authorization"));

    const std::string renewed = std::string(120, 'b');
    db_->ConfigLogin(Utf8ToUtf16(renewed), u"nick");
    Net().RequestRemoteChanges();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(last("/api/a/recordheaders/synced/0").Header("Authorization"), renewed);
    EXPECT_EQ(last("/api/a/auth/login").Header("Authorization"), token) << "data gate leaves the account client";

    Net().RequestRenewToken(u"");
    ASSERT_TRUE(Settle());
    const RecordedRequest renew = last("/api/a/notebooks/renew");
    EXPECT_EQ(renew.Header("Authorization"), renewed);
    EXPECT_EQ(renew.Header("Content-Type"), "application/json");
    EXPECT_EQ(renew.body, "{\"password\":\"\"}");
    EXPECT_EQ(last("/api/a/recordheaders/synced/0").Header("Accept"),
              "application/json, text/plain; q=0.9, text/html;q=0.8,");
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// A fixture that starts the stand-in service and ends at once must not hang its process: the
// service is stopped before its listener may have begun.
TEST(StandInServiceTest, AServiceStoppedAtOnceEnds) {
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread([&ended] {
        for (int i = 0; i < 200; ++i) StandInService service;
        ended.set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a stand-in service never ended";
        std::_Exit(1);  // the hung thread cannot be ended otherwise
    }
}

}  // namespace
}  // namespace qv::test
