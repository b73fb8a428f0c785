// A service on 127.0.0.1 that takes one connection, reads the whole request, sends the pieces of
// its script each after its delay, and then says nothing until it goes: the stand-in for a
// service that accepts and never answers, or answers a byte at a time.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

class SlowService {
public:
    struct Piece {
        int delayMs = 0;
        std::string bytes;
    };

    explicit SlowService(std::vector<Piece> script = {});
    ~SlowService();
    SlowService(const SlowService&) = delete;
    SlowService& operator=(const SlowService&) = delete;

    std::string Url(const std::string& path = "/x") const;
    // True once a whole request (headers and body) has arrived.
    bool RequestArrived() const { return arrived_.load(); }
    std::size_t BodyBytesRead() const { return bodyBytes_.load(); }

private:
    void Serve();

    std::vector<Piece> script_;
    int listener_ = -1;
    std::atomic<int> client_{-1};
    int port_ = 0;
    std::atomic<bool> arrived_{false};
    std::atomic<bool> ending_{false};
    std::atomic<std::size_t> bodyBytes_{0};
    std::thread thread_;
};

}  // namespace qv::test
