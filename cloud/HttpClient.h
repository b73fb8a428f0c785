// One blocking HTTP exchange on libcurl. Callers run it on a worker thread of their own; every
// call owns its handle and its answer, so exchanges never share state.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent only for methods other than GET
};

// Why an exchange ended without an answer.
enum class HttpFailure {
    kNone,            // an answer came, or the exchange was cancelled
    kNotConfigured,   // the address is a reserved default: no service was ever named
    kAddressRefused,  // an address the client does not use (scheme, plain http, credentials): nothing was sent
    kUnreachable,     // no name, no route, nobody listening
    kTimedOut,        // connected, then silent for too long; or no connection in time
    kInsecure,        // no secure connection: the certificate was not trusted or the handshake failed
    kBroken,          // the connection failed on the way
};

struct HttpAnswer {
    bool received = false;  // false: no answer at all (no connection, time-out, TLS refused)
    long status = 0;
    std::string statusText;
    std::vector<std::string> headers;  // "name=value"
    std::string body;                  // UTF-8
    std::string error;                 // transfer failure text, the client's own words: for the debug log
    HttpFailure failure = HttpFailure::kNone;
    bool cancelled = false;  // ended by HttpOptions::cancel, not by the service
    bool tooLarge = false;   // refused: the body grew past kMaxAnswerBytes
};

struct HttpOptions {
    std::string caFile;
    long connectTimeoutMs = 5000;
    // Once the connection is up: the longest wait for the service's next byte. The clock restarts with
    // every byte received, and while the request goes out, with every byte sent; for every method.
    long readTimeoutMs = 5000;
    // When set (from any thread), the exchange ends within a few tens of milliseconds without an
    // answer; the flag must outlive the call.
    const std::atomic<bool>* cancel = nullptr;
    // The origins on this machine that the settings name over plain http ("http://127.0.0.1:8080"):
    // plain http goes there and nowhere else, so an address a service hands out is held to https.
    std::vector<std::string> plainOrigins;

    // Adds the origin of a configured address when it is plain http towards this machine.
    void AllowPlainOriginOf(const std::string& configuredUrl);
};

inline constexpr char kUserAgent[] = "Quivra Client/1.0";

// The most of an answer's body the client holds, counted after decompression: a small compressed answer
// could otherwise grow without bound in memory. The answer to a first sync of a 100 000-record notebook is
// about 120 MB.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{256} << 20;

// libcurl's process-wide set-up; done once, best from the main thread before any worker starts.
void InitHttp();

HttpAnswer PerformHttp(const HttpRequest& request, const HttpOptions& options);

enum class DownloadResult { kOk, kCannotCreate, kFailed };

// GET the address into the file at path (created or emptied). kOk when an answer with a status
// below 500 arrived; the file then holds whatever body came.
DownloadResult DownloadToFile(const std::string& url, const std::string& path, const HttpOptions& options,
                              std::string* error = nullptr);

// What the settings may name: https, or plain http towards this machine; a token must never travel in clear.
bool IsAllowedUrl(const std::string& url);
// What an exchange may use: https, or plain http to one of the options' configured origins.
bool IsAllowedUrl(const std::string& url, const HttpOptions& options);
// "http://host:port" of a plain http address towards this machine, lower case, the port always named;
// empty for any other address.
std::string PlainOriginOf(const std::string& url);

}  // namespace qv
