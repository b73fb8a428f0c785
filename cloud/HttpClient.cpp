#include "cloud/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/AnswerCharset.h"

namespace qv {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

using Clock = std::chrono::steady_clock;

// How often a transfer looks at its cancel flag and its read clock while nothing happens.
constexpr int kPollMs = 50;

constexpr std::size_t kBodyPiece = std::size_t{1} << 20;

// An answer's body in pieces of kBodyPiece bytes, joined once it is whole: a growing text would hold its
// old and its new copy at once, each time it grows. Each piece is memory mapped for it alone and given
// back to the system once joined; blocks freed to the heap would stay with the process, and the joined
// body would come on top of them, holding the answer twice over.
class BodyPieces {
public:
    BodyPieces() { pieces_.reserve(kMaxAnswerBytes / kBodyPiece + 1); }
    ~BodyPieces() {
        for (Piece& piece : pieces_) Unmap(piece);
    }
    BodyPieces(const BodyPieces&) = delete;
    BodyPieces& operator=(const BodyPieces&) = delete;

    std::size_t Size() const { return bytes_; }

    // False when the system gives no memory for a new piece.
    bool Append(const char* data, std::size_t length) {
        while (length > 0) {
            if (pieces_.empty() || pieces_.back().size == kBodyPiece) {
                if (pieces_.size() == pieces_.capacity()) return false;
                void* memory = ::mmap(nullptr, kBodyPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (memory == MAP_FAILED) return false;
                pieces_.push_back({static_cast<char*>(memory), 0});
            }
            Piece& piece = pieces_.back();
            const std::size_t n = std::min(length, kBodyPiece - piece.size);
            std::memcpy(piece.data + piece.size, data, n);
            piece.size += n;
            bytes_ += n;
            data += n;
            length -= n;
        }
        return true;
    }

    std::string Joined() {
        std::string joined;
        joined.reserve(bytes_);
        for (Piece& piece : pieces_) {
            joined.append(piece.data, piece.size);
            Unmap(piece);
        }
        pieces_.clear();
        bytes_ = 0;
        return joined;
    }

private:
    struct Piece {
        char* data;
        std::size_t size;
    };
    static void Unmap(Piece& piece) {
        if (piece.data != nullptr) ::munmap(piece.data, kBodyPiece);
        piece.data = nullptr;
    }

    std::vector<Piece> pieces_;
    std::size_t bytes_ = 0;
};

// One exchange's answer (or file) and its read clock, touched only on the thread that runs it.
struct Transfer {
    HttpAnswer* answer = nullptr;  // null for a download to a file
    FILE* file = nullptr;
    std::string contentType;
    const std::atomic<bool>* cancel = nullptr;
    bool connected = false;  // the request is about to go out: the read clock runs from here
    BodyPieces body;
    bool tooLarge = false;
    Clock::time_point lastMoved = Clock::now();
    curl_off_t sent = 0;
    curl_off_t received = 0;

    void Moved() { lastMoved = Clock::now(); }
    bool Cancelled() const { return cancel && cancel->load(); }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->Moved();
    if (!transfer->answer) return size * count;
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after 100 Continue or an interim answer) starts the answer over.
        transfer->answer->headers.clear();
        transfer->contentType.clear();
        const auto firstSpace = line.find(' ');
        const auto secondSpace = firstSpace == std::string::npos ? firstSpace : line.find(' ', firstSpace + 1);
        transfer->answer->statusText = secondSpace == std::string::npos ? "" : Trim(line.substr(secondSpace + 1));
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return size * count;
    const std::string name = Trim(line.substr(0, colon));
    const std::string value = Trim(line.substr(colon + 1));
    transfer->answer->headers.push_back(name + "=" + value);
    if (Lower(name) == "content-type") transfer->contentType = value;
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->Moved();
    const size_t length = size * count;
    if (transfer->file) return std::fwrite(data, 1, length, transfer->file);
    if (length > kMaxAnswerBytes - transfer->body.Size()) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer
    }
    return transfer->body.Append(data, length) ? length : 0;
}

int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* transfer = static_cast<Transfer*>(user);
    // A body going out is no silence of the service; what counts after it is the last byte received.
    if (sent != transfer->sent || received != transfer->received) {
        transfer->sent = sent;
        transfer->received = received;
        transfer->Moved();
    }
    return transfer->Cancelled() ? 1 : 0;
}

int OnConnected(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->connected = true;
    transfer->Moved();
    return CURL_PREREQFUNC_OK;
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlPtr NewHandle(const std::string& url, const HttpOptions& options) {
    InitHttp();
    CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return curl;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // HTTP/2 has no reason phrase, and the services' status texts are what the user is shown.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    // A name lookup still running is left behind instead of being waited for when a transfer is cancelled.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    return curl;
}

// Runs the transfer with libcurl's multi interface, so that the read time-out and the cancel flag
// are looked at between events: libcurl's own low-speed check averages over a window that counts
// the uploaded body as well, and lets a POST wait twice as long as a GET.
CURLcode RunTransfer(CURL* h, Transfer& transfer, const HttpOptions& options) {
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_FAILED_INIT;
    const auto readLimit = std::chrono::milliseconds(std::max(1L, options.readTimeoutMs));
    CURLcode result = CURLE_RECV_ERROR;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        bool done = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        if (transfer.Cancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (transfer.connected && Clock::now() - transfer.lastMoved > readLimit) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    }
    curl_multi_remove_handle(multi.get(), h);
    return result;
}

}  // namespace

void InitHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// The host of an absolute http(s) address, lower case, without user information or port.
std::string HostOf(const std::string& lower, size_t schemeLength) {
    std::string rest = lower.substr(schemeLength);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = rest.rfind('@');
    if (at != std::string::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

// Reserved names never resolve: the unconfigured defaults live there, and
// asking a resolver about them would still tell it that Quivra runs here.
bool IsReservedInvalidHost(std::string host) {
    while (!host.empty() && host.back() == '.') host.pop_back();
    const std::string suffix = ".invalid";
    return host == "invalid" ||
           (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
}

bool IsUnconfigured(const std::string& url) { return Lower(url).rfind("https://", 0) == 0; }

bool IsLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

// Why an address is not used, for the debug log; never the address itself, which may hold credentials.
std::string RefusalText(const std::string& url) {
    const std::string lower = Lower(url);
    if (lower.empty()) return "no address";
    if (IsUnconfigured(url)) return "the service address is not configured";
    if (lower.rfind("http://", 0) != 0) return "refused: not an http or https address";
    if (PlainOriginOf(url).empty()) {
        const std::string authority = lower.substr(7, lower.find_first_of("/?#", 7) - 7);
        if (authority.find('@') != std::string::npos) return "refused: plain http with credentials";
        return "refused: plain http to another host";
    }
    return "refused: plain http to an address no setting names";
}

HttpFailure FailureOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::kUnreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::kTimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return HttpFailure::kInsecure;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpFailure::kAddressRefused;
        // A TLS shutdown fails after the exchange: the request may have been taken, so it is no refusal to send.
        case CURLE_SSL_SHUTDOWN_FAILED:
        default:
            return HttpFailure::kBroken;
    }
}

}  // namespace

std::string PlainOriginOf(const std::string& url) {
    const std::string lower = Lower(url);
    if (lower.rfind("http://", 0) != 0) return {};
    const std::string authority = lower.substr(7, lower.find_first_of("/?#", 7) - 7);
    if (authority.find('@') != std::string::npos) return {};  // no credentials in a plain address
    const std::string host = HostOf(lower, 7);
    if (!IsLoopbackHost(host)) return {};
    std::string port = authority.substr(host.size());
    if (port.empty() || port == ":") port = ":80";
    if (port[0] != ':' || port.find_first_not_of("0123456789", 1) != std::string::npos) return {};
    return "http://" + host + port;
}

void HttpOptions::AllowPlainOriginOf(const std::string& configuredUrl) {
    const std::string origin = PlainOriginOf(configuredUrl);
    if (!origin.empty()) plainOrigins.push_back(origin);
}

bool IsAllowedUrl(const std::string& url) {
    const std::string lower = Lower(url);
    if (lower.rfind("https://", 0) == 0) return !IsReservedInvalidHost(HostOf(lower, 8));
    return !PlainOriginOf(url).empty();
}

bool IsAllowedUrl(const std::string& url, const HttpOptions& options) {
    if (Lower(url).rfind("https://", 0) == 0) return IsAllowedUrl(url);
    const std::string origin = PlainOriginOf(url);
    return !origin.empty() &&
           std::find(options.plainOrigins.begin(), options.plainOrigins.end(), origin) != options.plainOrigins.end();
}

HttpAnswer PerformHttp(const HttpRequest& request, const HttpOptions& options) {
    HttpAnswer answer;
    if (!IsAllowedUrl(request.url, options)) {
        // Only a reserved https host passes the scheme test and fails here: the unconfigured defaults.
        answer.error = RefusalText(request.url);
        answer.failure = IsUnconfigured(request.url) ? HttpFailure::kNotConfigured : HttpFailure::kAddressRefused;
        return answer;
    }
    CurlPtr curl = NewHandle(request.url, options);
    if (!curl) {
        answer.error = "curl_easy_init failed";
        answer.failure = HttpFailure::kBroken;
        return answer;
    }
    CURL* h = curl.get();
    curl_slist* headerList = nullptr;
    for (const auto& [name, value] : request.headers) {
        headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    }
    // libcurl would add "Expect: 100-continue" to larger bodies; the services never asked for it.
    headerList = curl_slist_append(headerList, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    Transfer transfer;
    transfer.answer = &answer;
    transfer.cancel = options.cancel;
    const CURLcode code = RunTransfer(h, transfer, options);
    curl_slist_free_all(headerList);
    if (code != CURLE_OK) {
        HttpAnswer failed;
        failed.error = transfer.tooLarge ? "the answer is larger than " + std::to_string(kMaxAnswerBytes) + " bytes"
                                         : curl_easy_strerror(code);
        failed.cancelled = transfer.Cancelled();
        failed.tooLarge = transfer.tooLarge;
        if (!failed.cancelled && !failed.tooLarge) failed.failure = FailureOf(code);
        return failed;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.received = true;
    answer.body = AnswerBodyAsUtf8(transfer.contentType, transfer.body.Joined());
    return answer;
}

DownloadResult DownloadToFile(const std::string& url, const std::string& path, const HttpOptions& options,
                              std::string* error) {
    auto fail = [error](const std::string& text, DownloadResult result = DownloadResult::kFailed) {
        if (error) *error = text;
        return result;
    };
    // An address refused leaves the path as it was: nothing is created for a download that never starts.
    if (!IsAllowedUrl(url, options)) return fail(RefusalText(url));
    // A link at the path is never followed, and the file is readable by its owner only, whatever
    // the umask or a stale file's mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        fd = -1;
    }
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        return fail("cannot create " + path, DownloadResult::kCannotCreate);
    }
    CurlPtr curl = NewHandle(url, options);
    if (!curl) {
        std::fclose(file);
        return fail("curl_easy_init failed");
    }
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    Transfer transfer;
    transfer.file = file;
    transfer.cancel = options.cancel;
    const CURLcode code = RunTransfer(h, transfer, options);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool closed = std::fclose(file) == 0;
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    if (status >= 500) return fail("status " + std::to_string(status));
    if (!closed) return fail("cannot write " + path, DownloadResult::kCannotCreate);
    return DownloadResult::kOk;
}

}  // namespace qv
