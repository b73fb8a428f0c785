/*
 * Implements a raw-socket loopback server for tests. The constructor binds an OS-chosen port and
 * starts a thread running Serve, which accepts one connection, or keeps accepting while
 * everyConnection_ is set. ServeOne reads until the head and its Content-Length body are complete,
 * records progress in atomics and sends the script pieces after their delays. It then either holds
 * the connection, reading and dropping input, or closes it. The destructor sets ending_ and shuts
 * down the listener and the current client under clientMutex_ so every blocking call returns
 * before the join.
 */
#include "tests/cloud/SlowService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace qv::test {

namespace {

// Lowercases the head and looks for the header after a line break, so it never matches the request
// line. 17 is the length of "\r\ncontent-length:", and stoul skips the space after the colon.
// Example: "POST /x HTTP/1.1\r\nContent-Length: 5" gives 5, and no such header gives 0.
std::size_t ContentLength(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

}  // namespace

SlowService::SlowService(std::vector<Piece> script) : SlowService(std::move(script), false) {}

SlowService::SlowService(HoldEveryConnection) : SlowService({}, true, true) {}

SlowService::SlowService(std::vector<Piece> script, bool everyConnection)
    : SlowService(std::move(script), everyConnection, false) {}

SlowService::SlowService(std::vector<Piece> script, bool everyConnection, bool holdEvery)
    : script_(std::move(script)), everyConnection_(everyConnection), holdEvery_(holdEvery) {
    // The zero-initialised port lets the kernel pick a free one, which getsockname then reads
    // back.
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("slow service cannot listen");
    port_ = ntohs(address.sin_port);
    // The thread starts last, after port_ is set and the listener is ready.
    thread_ = std::thread([this] { Serve(); });
}

SlowService::~SlowService() {
    ending_ = true;
    // Shutting the listener makes a blocked accept fail, so Serve returns.
    shutdown(listener_, SHUT_RDWR);
    {
        // Under the lock the connection is still open: its number cannot belong to another socket yet.
        std::lock_guard lock(clientMutex_);
        const int client = client_.load();
        if (client >= 0) shutdown(client, SHUT_RDWR);
    }
    // Joined before the listener is closed so the thread never uses a closed descriptor.
    thread_.join();
    close(listener_);
}

std::string SlowService::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void SlowService::Serve() {
    do {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        ServeOne(client);
    } while (everyConnection_ && !ending_);
}

void SlowService::ServeOne(int client) {
    {
        std::lock_guard lock(clientMutex_);
        client_ = client;
    }
    // A connection registered after the destructor looked at client_ is shut here instead, so its
    // reads return at once.
    if (ending_) shutdown(client, SHUT_RDWR);
    char buffer[65536];
    std::string request;
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
            // wanted counts everything through the blank line plus the body: a head ending at 40
            // with Content-Length 5 gives 40 + 4 + 5 = 49.
            if (headEnd != std::string::npos) wanted = headEnd + 4 + ContentLength(request.substr(0, headEnd));
        }
        if (headEnd != std::string::npos) {
            // Updated before each recv, so a test can watch a partly sent body; bytes past wanted
            // are not counted.
            bodyBytes_ = std::min(request.size(), wanted) - (headEnd + 4);
            if (request.size() >= wanted) break;
        }
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        // The client closing or an error ends reading with the request possibly incomplete, which
        // leaves arrived_ false.
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    arrived_ = headEnd != std::string::npos && request.size() >= wanted;
    if (arrived_) ++requests_;
    for (const Piece& piece : script_) {
        // Checked before each piece, so the destructor does not wait out every remaining delay.
        if (ending_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
        send(client, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
    }
    // Silent from here on: whatever else comes is read and dropped until the client or the test ends. An
    // answer given to every connection is whole once sent.
    while ((!everyConnection_ || holdEvery_) && recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    // client_ is cleared under the lock before close, so the destructor can never shut down a
    // number that has already been reused.
    std::lock_guard lock(clientMutex_);
    client_ = -1;
    close(client);
}

}  // namespace qv::test
