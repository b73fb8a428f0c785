// A stand-in of the account, device and data services on 127.0.0.1: scripted answers for any
// resource, a record of every request, and a data service that keeps notebooks in memory and
// syncs them the way the real one does.
//
// The data service's rules, by the client's "synced_at" (what it has seen) and the sending token:
// - a record sent while the stored version is newer from another client is a conflict: it is not
//   taken, it is listed in "conflict_records" and the stored version goes back;
// - a deletion sent while the stored version is newer from another client is refused: the record
//   stays and the stored version goes back, as for a conflict;
// - a record sent after another client deleted it (newer than the sender's "synced_at") brings it
//   back, or, with EditAfterDeletion::kStaysDeleted, is dropped and the deletion goes back;
// - a tag sent is always taken; a tag deletion sent always deletes.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

struct ScriptedAnswer {
    int status = 200;  // the reason phrase is always the standard one
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;  // holds the answer back, to keep a request under way
};

struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;

    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

class StandInService {
public:
    // tls: serve https with the given certificate and key files.
    StandInService();
    StandInService(const std::string& certFile, const std::string& keyFile);
    ~StandInService();

    int Port() const { return port_; }
    // "http://127.0.0.1:port" or "https://127.0.0.1:port".
    std::string Origin() const;
    std::string BaseUrl() const { return Origin() + "/api/a"; }

    // Answers for "METHOD /path"; queued answers are used once each, then the fixed one.
    void Script(const std::string& method, const std::string& path, ScriptedAnswer answer);
    void ScriptOnce(const std::string& method, const std::string& path, ScriptedAnswer answer);

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
    // Waits until count requests have arrived; the limit only ends a failing test.
    bool WaitForRequests(std::size_t count, int timeoutMs = 30000) const;

    // --- Data service
    struct Item {
        std::string json;  // the object as the client sent it
        std::int64_t at = 0;
        std::string byToken;
    };
    struct Notebook {
        std::string session;
        std::map<std::string, Item> records, tags;
        std::map<std::string, Item> deletedRecords, deletedTags;
    };
    enum class EditAfterDeletion { kRevives, kStaysDeleted };
    void SetEditAfterDeletion(EditAfterDeletion rule);

    // Requests carrying this Authorization token reach this notebook as one client of it.
    void AddDataClient(const std::string& token, const std::string& notebookUuid);
    void AddNotebook(const std::string& notebookUuid, const std::string& session);
    Notebook NotebookState(const std::string& notebookUuid) const;

private:
    void Start();
    void Handle(const httplib::Request& request, httplib::Response& response);
    bool HandleData(const RecordedRequest& request, httplib::Response& response);
    std::string Sync(Notebook& notebook, const std::string& token, const std::string& body, int& status);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::string, ScriptedAnswer> fixed_;
    std::map<std::string, std::deque<ScriptedAnswer>> once_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::string> clientNotebook_;
    std::map<std::string, Notebook> notebooks_;
    std::int64_t clock_ = 1700000000;
    EditAfterDeletion editAfterDeletion_ = EditAfterDeletion::kRevives;
};

}  // namespace qv::test
