/*
 * Runs an HTTP or HTTPS test server on loopback with cpp-httplib, sending every GET and POST to
 * Handle. Handle records the request, then answers from a queued one-shot answer, else a fixed
 * scripted answer for the same method and path, else the in-memory sync model in HandleData and
 * Sync, else 404. Scripts, recorded requests, notebooks, token links and the logical clock are
 * guarded by mutex_. The sync model stamps each stored item with the clock and the sending token,
 * and returns to a client only items newer than its synced_at from other tokens.
 */
#include "tests/cloud/StandInService.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <stdexcept>

namespace qv::test {
namespace {

// Writes the value as JSON with no whitespace; stored records and tags are kept in this form and
// sent back verbatim.
std::string Compact(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// Returns empty when the value is not an object, the member is missing or the member is not a
// string.
std::string TextOf(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return {};
    const auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string{};
}

// Only spaces and tabs are stripped; an all-blank string gives empty.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// 'a','b','' as the client sends its deleted lists.
std::vector<std::string> ParseQuotedList(const std::string& text) {
    // Example: "'a', 'b',''" gives a and b. The empty quoted item and any empty text between
    // commas are dropped, and empty input gives an empty list.
    std::vector<std::string> ids;
    std::size_t start = 0;
    // The <= lets a trailing comma yield one last empty item, which is dropped before the failed
    // find breaks the loop.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') item = item.substr(1, item.size() - 2);
        if (!item.empty()) ids.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

// Writes the same format ParseQuotedList reads: a and b become 'a','b','' and an empty list
// becomes an empty string.
std::string QuotedList(const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    std::string text = "'";
    for (const auto& id : ids) text += id + "','";
    return text + "'";
}

// Returns a quoted JSON string literal with any needed escapes, used to embed the quoted lists in
// a reply.
std::string JsonString(const std::string& text) {
    rapidjson::Value value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    return Compact(value);
}

}  // namespace

// A missing header gives an empty string, the same as an empty one.
std::string RecordedRequest::Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string{} : it->second;
}

StandInService::StandInService() : server_(std::make_unique<httplib::Server>()) { Start(); }

StandInService::StandInService(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {
    // A certificate or key that cannot be loaded leaves the server invalid, and construction fails
    // with an exception.
    if (!server_->is_valid()) throw std::runtime_error("test certificate not usable");
    Start();
}

void StandInService::Start() {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // bind_to_any_port picks a free loopback port. Listening then runs on its own thread until the
    // destructor's stop().
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("stand-in service cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing before the loop runs: a stand-in ended right after its start would never end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to ten seconds; if the server never runs, Start returns anyway.
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

StandInService::~StandInService() {
    // stop() ends the listening loop, letting the join finish.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string StandInService::Origin() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Replaces any earlier fixed answer for the same method and path. It serves every matching request
// that finds no queued one-shot answer.
void StandInService::Script(const std::string& method, const std::string& path, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    fixed_[method + " " + path] = std::move(answer);
}

// Queued answers are used first in, first out, one per request, before the fixed answer.
void StandInService::ScriptOnce(const std::string& method, const std::string& path, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    once_[method + " " + path].push_back(std::move(answer));
}

// Returns a copy, so callers can inspect it while requests keep arriving.
std::vector<RecordedRequest> StandInService::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Compares the path exactly, across all methods.
std::vector<RecordedRequest> StandInService::RequestsTo(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (const auto& request : Requests()) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

// Counts requests to every path; returns false if fewer than count arrived within the timeout.
bool StandInService::WaitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

void StandInService::AddNotebook(const std::string& notebookUuid, const std::string& session) {
    std::lock_guard lock(mutex_);
    // Creates the notebook if it is missing; the session is what Sync demands as checksum.
    notebooks_[notebookUuid].session = session;
}

void StandInService::SetEditAfterDeletion(EditAfterDeletion rule) {
    std::lock_guard lock(mutex_);
    editAfterDeletion_ = rule;
}

void StandInService::AddDataClient(const std::string& token, const std::string& notebookUuid) {
    std::lock_guard lock(mutex_);
    // Requests to recordheaders paths with a token not linked here are answered 401.
    clientNotebook_[token] = notebookUuid;
}

StandInService::Notebook StandInService::NotebookState(const std::string& notebookUuid) const {
    std::lock_guard lock(mutex_);
    const auto it = notebooks_.find(notebookUuid);
    // An unknown notebook gives a default-constructed Notebook.
    return it == notebooks_.end() ? Notebook{} : it->second;
}

void StandInService::Handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path, request.headers, request.body};
    ScriptedAnswer answer;
    bool scripted = false;
    {
        std::lock_guard lock(mutex_);
        // Recording and notifying happen before any delay, so WaitForRequests sees a request even
        // while its answer is still held back.
        requests_.push_back(recorded);
        arrived_.notify_all();
        const std::string key = request.method + " " + request.path;
        auto queued = once_.find(key);
        if (queued != once_.end() && !queued->second.empty()) {
            answer = queued->second.front();
            queued->second.pop_front();
            scripted = true;
        } else if (auto fixed = fixed_.find(key); fixed != fixed_.end()) {
            answer = fixed->second;
            scripted = true;
        }
    }
    if (!scripted) {
        // Requests that neither a script nor the sync model handles get 404.
        if (!HandleData(recorded, response)) response.status = 404;
        return;
    }
    // The delay runs outside the lock, so other requests are recorded and answered meanwhile.
    if (answer.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.body = answer.body;
}

bool StandInService::HandleData(const RecordedRequest& request, httplib::Response& response) {
    static const std::string kSync = "/api/a/recordheaders/sync";
    static const std::string kSynced = "/api/a/recordheaders/synced/";
    // The raw Authorization value is the key into clientNotebook_.
    const std::string token = request.Header("Authorization");
    std::lock_guard lock(mutex_);
    const auto client = clientNotebook_.find(token);
    if (client == clientNotebook_.end()) {
        if (request.path.rfind("/api/a/recordheaders/", 0) != 0) return false;
        response.status = 401;
        return true;
    }
    // A linked notebook not added with AddNotebook is created empty here, with an empty session.
    Notebook& notebook = notebooks_[client->second];
    if (request.method == "POST" && request.path == kSync) {
        int status = 200;
        response.body = Sync(notebook, token, request.body, status);
        response.status = status;
        response.set_header("Content-Type", "application/json");
        return true;
    }
    if (request.method == "GET" && request.path.rfind(kSynced, 0) == 0) {
        // Counts items in all four maps that are stamped after the number in the path and written
        // by another token. With path .../synced/0 and two records from another client, counts is
        // 2.
        const std::int64_t since = std::stoll(request.path.substr(kSynced.size()));
        int counts = 0;
        for (const auto* items : {&notebook.records, &notebook.tags, &notebook.deletedRecords, &notebook.deletedTags}) {
            for (const auto& [id, item] : *items) counts += item.at > since && item.byToken != token;
        }
        response.status = 200;
        response.body = "{\"counts\":" + std::to_string(counts) + "}";
        return true;
    }
    return false;
}

// Applies one sync body to the notebook and builds the reply, setting status through the
// reference. A bad body gives 400, and a checksum that differs from the session gives 409 with the
// session as body. Otherwise records, tags, deleted records and deleted tags are applied in that
// order, all stamped with one new clock value.
std::string StandInService::Sync(Notebook& notebook, const std::string& token, const std::string& body, int& status) {
    rapidjson::Document request;
    request.Parse(body.c_str(), body.size());
    if (request.HasParseError() || !request.IsObject()) {
        status = 400;
        return {};
    }
    if (TextOf(request, "checksum") != notebook.session) {
        status = 409;
        return notebook.session;
    }
    const auto syncedAt = request.HasMember("synced_at") && request["synced_at"].IsInt64()
                              ? request["synced_at"].GetInt64()
                              : std::int64_t{0};
    // Every accepted sync gets a larger stamp. Items written now carry the sender's token, so they
    // never return to that sender, while another client whose synced_at is below now receives
    // them. Example: A syncs r1 at stamp 1; B then syncs with synced_at 0 at stamp 2 and gets r1
    // back, since 1 > 0 and the token differs.
    const std::int64_t now = ++clock_;
    auto newerFromOthers = [&](const Item& item) { return item.at > syncedAt && item.byToken != token; };

    std::vector<std::string> conflicts, takenRecords, takenTags;
    if (request.HasMember("records") && request["records"].IsArray()) {
        for (const auto& record : request["records"].GetArray()) {
            const std::string uuid = TextOf(record, "uuid");
            // Items without a uuid are skipped and are not echoed.
            if (uuid.empty()) continue;
            const auto existing = notebook.records.find(uuid);
            // A conflicting record is not stored. The stored version, being newer from another
            // token, is also sent back in records.
            if (existing != notebook.records.end() && newerFromOthers(existing->second)) {
                conflicts.push_back(uuid);  // changed on both sides: the stored version goes back
                continue;
            }
            const auto deleted = notebook.deletedRecords.find(uuid);
            // With kStaysDeleted, an edit to a record another token deleted after the sender's
            // last sync is dropped. Otherwise the edit is stored and removes the deletion marker.
            if (editAfterDeletion_ == EditAfterDeletion::kStaysDeleted && deleted != notebook.deletedRecords.end() &&
                newerFromOthers(deleted->second)) {
                continue;  // the deletion goes back instead
            }
            notebook.records[uuid] = Item{Compact(record), now, token};
            notebook.deletedRecords.erase(uuid);
            takenRecords.push_back(uuid);
        }
    }
    if (request.HasMember("tags") && request["tags"].IsArray()) {
        for (const auto& tag : request["tags"].GetArray()) {
            const std::string uuid = TextOf(tag, "uuid");
            if (uuid.empty()) continue;
            // Tags have no conflict check: the last sender wins.
            notebook.tags[uuid] = Item{Compact(tag), now, token};
            notebook.deletedTags.erase(uuid);
            takenTags.push_back(uuid);
        }
    }
    for (const auto& uuid : ParseQuotedList(TextOf(request, "deleted_records"))) {
        const auto existing = notebook.records.find(uuid);
        if (existing != notebook.records.end() && newerFromOthers(existing->second)) {
            continue;  // the sender never saw this version: it goes back instead
        }
        notebook.records.erase(uuid);
        // The marker has empty JSON; only its stamp and token matter for replies.
        notebook.deletedRecords[uuid] = Item{{}, now, token};
    }
    for (const auto& uuid : ParseQuotedList(TextOf(request, "deleted_tags"))) {
        notebook.tags.erase(uuid);
        // Tag deletions are always applied, even over a newer tag from another token.
        notebook.deletedTags[uuid] = Item{{}, now, token};
    }

    // Joins the stored JSON of the items newer from others into an array.
    auto items = [&](const std::map<std::string, Item>& from) {
        std::string text = "[";
        for (const auto& [uuid, item] : from) {
            if (!newerFromOthers(item)) continue;
            if (text.size() > 1) text += ",";
            text += item.json;
        }
        return text + "]";
    };
    auto ids = [&](const std::map<std::string, Item>& from) {
        std::vector<std::string> list;
        for (const auto& [uuid, item] : from) {
            if (newerFromOthers(item)) list.push_back(uuid);
        }
        return QuotedList(list);
    };
    std::string conflictList;
    // Unlike the other id lists, conflicts are comma-separated without quotes, for example r1,r2.
    for (const auto& uuid : conflicts) conflictList += (conflictList.empty() ? "" : ",") + uuid;

    status = 200;
    // Every id list is embedded as a JSON string, while records and tags are arrays; is_writable
    // is always 1.
    return "{\"is_writable\":1,\"synced_at\":" + std::to_string(now) +
           ",\"deleted_tags\":" + JsonString(ids(notebook.deletedTags)) +
           ",\"deleted_records\":" + JsonString(ids(notebook.deletedRecords)) + ",\"tags\":" + items(notebook.tags) +
           ",\"conflict_records\":" + JsonString(conflictList) + ",\"records\":" + items(notebook.records) +
           ",\"synced_client_tags\":" + JsonString(QuotedList(takenTags)) +
           ",\"synced_client_records\":" + JsonString(QuotedList(takenRecords)) + "}";
}

}  // namespace qv::test
