// A service on 127.0.0.1 that takes one connection, reads the whole request, sends the pieces of
// its script each after its delay, and then says nothing until it goes: the stand-in for a
// service that accepts and never answers, or answers a byte at a time. Or, taking every connection
// in turn, a service whose answers are written byte for byte as the script has them. Or, holding every
// connection in turn, a service that never answers anyone.
#pragma once

#include <atomic>
#include <mutex>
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
    // everyConnection: each connection in turn gets the script and is then closed, for a script that is a
    // whole answer.
    SlowService(std::vector<Piece> script, bool everyConnection);
    // Takes every connection in turn, each held silent until its client goes.
    struct HoldEveryConnection {};
    explicit SlowService(HoldEveryConnection);
    ~SlowService();
    SlowService(const SlowService&) = delete;
    SlowService& operator=(const SlowService&) = delete;

    std::string Url(const std::string& path = "/x") const;
    // True once a whole request (headers and body) has arrived.
    bool RequestArrived() const { return arrived_.load(); }
    std::size_t BodyBytesRead() const { return bodyBytes_.load(); }
    // Whole requests arrived so far.
    std::size_t RequestsArrived() const { return requests_.load(); }

private:
    SlowService(std::vector<Piece> script, bool everyConnection, bool holdEvery);
    void Serve();
    void ServeOne(int client);

    std::vector<Piece> script_;
    bool everyConnection_ = false;
    bool holdEvery_ = false;
    int listener_ = -1;
    std::mutex clientMutex_;
    std::atomic<int> client_{-1};
    int port_ = 0;
    std::atomic<bool> arrived_{false};
    std::atomic<bool> ending_{false};
    std::atomic<std::size_t> bodyBytes_{0};
    std::atomic<std::size_t> requests_{0};
    std::thread thread_;
};

}  // namespace qv::test
