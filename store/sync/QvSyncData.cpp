#include "store/sync/QvSyncData.h"

#include <rapidjson/writer.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "codec/Identifiers.h"
#include "store/engine/BulkCache.h"
#include "store/engine/SqliteConnection.h"
#include "store/support/DebugLog.h"
#include "store/sync/AsciiJson.h"
#include "store/sync/QvSyncDataSent.h"
#include "store/sync/SyncColumns.h"

namespace qv {

namespace {

constexpr std::uintmax_t kMaxBodyReserve = std::uintmax_t{1} << 30;
constexpr std::uintmax_t kBodyFrame = 4096;  // the other members, the tags and the deletions

// The body holds the unsynced records only: their share of the file is a fair guess at its size.
// A sync of one changed record in a large collection then reserves next to nothing, instead of a
// block the size of the file that tight memory may refuse.
std::size_t EstimateBodyBytes(SqliteConnection& connection, std::uintmax_t fileBytes) {
    std::uintmax_t all = 0, unsynced = 0;
    try {
        Statement count = connection.Prepare("SELECT count(*), total(synced = 0) FROM record_headers");
        if (count.Step()) {
            all = static_cast<std::uintmax_t>(count.Int64(0));
            unsynced = static_cast<std::uintmax_t>(count.Int64(1));
        }
    } catch (const SqliteError&) {
        return 0;  // the body grows as it is written
    }
    const std::uintmax_t share = all == 0 ? 0 : fileBytes / all * unsynced + fileBytes % all * unsynced / all;
    return static_cast<std::size_t>(std::min(share + kBodyFrame, kMaxBodyReserve));
}

}  // namespace

// The body's text itself as the writer's stream: no buffer to copy out at the end.
class BodyStream {
public:
    using Ch = char;
    explicit BodyStream(std::string& text) : text_(text) {}
    void Put(char c) { text_.push_back(c); }
    void Flush() {}
    std::string& Text() { return text_; }

private:
    std::string& text_;
};

// Compact JSON in which every character outside 32..127 is written as \uXXXX, control characters
// included (the stock writer would write \n, \t and the like).
class SyncJsonWriter : public rapidjson::Writer<BodyStream, rapidjson::UTF8<>, rapidjson::ASCII<>> {
public:
    using Base = rapidjson::Writer<BodyStream, rapidjson::UTF8<>, rapidjson::ASCII<>>;
    using Base::Base;

    bool String(std::string_view text) {
        Prefix(rapidjson::kStringType);
        AppendAsciiJsonString(os_->Text(), text);
        return EndValue(true);
    }
    bool Key(std::string_view name) { return String(name); }
};

bool QvSyncData::IsRecordIdentifier(std::string_view text) {
    if (text.size() != kIdLength) {
        return false;
    }
    for (const char c : text) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> QvSyncData::ParseIdentifierList(std::string_view list) {
    std::vector<std::string> ids;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        std::string_view item = list.substr(start, comma - start);
        while (!item.empty() && isSpace(item.front())) {
            item.remove_prefix(1);
        }
        while (!item.empty() && isSpace(item.back())) {
            item.remove_suffix(1);
        }
        if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') {
            item = item.substr(1, item.size() - 2);
        }
        if (IsRecordIdentifier(item)) {
            ids.emplace_back(item);
        }
        start = comma + 1;
    }
    return ids;
}

std::vector<std::string> QvSyncData::ParseConflictList(std::string_view list) {
    std::vector<std::string> ids;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        const std::string_view item = list.substr(start, comma - start);
        if (IsRecordIdentifier(item)) {
            ids.emplace_back(item);
        }
        start = comma + 1;
    }
    return ids;
}

std::string QvSyncData::MakeDeletedList(const std::vector<std::string>& identifiers) {
    if (identifiers.empty()) {
        return {};
    }
    std::string list = "'";
    for (const auto& id : identifiers) {
        list += id;
        list += "','";
    }
    list += '\'';
    return list;
}

namespace {

// The body's array of one kind of row: every unsynced row, each column written as its kind. An engine error
// goes up: a body missing some rows must never go out as if it were whole.
void WriteUnsyncedRows(SqliteConnection& connection, SyncJsonWriter& writer, const SyncRowKind& kind,
                       SyncDigests* sent) {
    writer.Key(kind.member);
    writer.StartArray();
    Statement rows = connection.Prepare(kind.selectSql + kind.unsyncedWhere);
    while (rows.Step()) {
        writer.StartObject();
        int at = 0;
        for (const SyncColumn& column : kind.columns) {
            writer.Key(column.name);
            if (column.kind == SyncKind::kInteger) {
                writer.Int64(rows.Int64(at));
            } else {
                writer.String(rows.TextView(at));
            }
            ++at;
        }
        writer.EndObject();
        if (sent != nullptr) {
            (*sent)[rows.Text(0)] = SyncDigest(rows, kind);
        }
    }
    writer.EndArray();
}

}  // namespace

bool QvSyncData::AnythingWaits(SqliteConnection& connection) {
    for (const SyncRowKind* kind : {&SyncRecords(), &SyncTags()}) {
        if (connection.Prepare(kind->selectSql + kind->unsyncedWhere + " LIMIT 1").Step()) return true;
    }
    return connection.Prepare("SELECT 1 FROM deletes LIMIT 1").Step();
}

void QvSyncData::WriteUnsyncedRecords(SqliteConnection& connection, SyncJsonWriter& writer, QvSyncSent* sent) {
    WriteUnsyncedRows(connection, writer, SyncRecords(), sent != nullptr ? &sent->records : nullptr);
}

void QvSyncData::WriteUnsyncedTags(SqliteConnection& connection, SyncJsonWriter& writer, QvSyncSent* sent) {
    WriteUnsyncedRows(connection, writer, SyncTags(), sent != nullptr ? &sent->tags : nullptr);
}

void QvSyncData::WriteDeletes(SqliteConnection& connection, SyncJsonWriter& writer, QvSyncSent* sent) {
    std::vector<std::string> records, tags;
    Statement query = connection.Prepare("SELECT uuid, type FROM deletes");
    while (query.Step()) {
        (query.Int64(1) != 0 ? tags : records).push_back(query.Text(0));
        if (sent != nullptr) {
            sent->deletes.push_back(query.Text(0));
        }
    }
    writer.Key("deleted_records");
    writer.String(MakeDeletedList(records));
    writer.Key("deleted_tags");
    writer.String(MakeDeletedList(tags));
}

std::string QvSyncData::BuildSyncRequest(const Text& checksum, uint32_t syncedAt, QvSyncSent* sent) {
    if (connection_ == nullptr) {
        return {};
    }
    try {
        // The records query joins the two tables through the identifier index: with the default cache
        // a large collection had its pages read and deciphered again for nearly every row.
        BulkCache cache(*connection_);
        std::string body;
        // One reservation instead of copies of a growing text (the pages are only touched as the
        // text fills them).
        body.reserve(EstimateBodyBytes(*connection_, cache.FileBytes()));
        BodyStream stream(body);
        SyncJsonWriter writer(stream);
        writer.StartObject();
        writer.Key("checksum");
        writer.String(Utf16ToUtf8(checksum));
        writer.Key("synced_at");
        writer.Uint(syncedAt);
        WriteUnsyncedRecords(*connection_, writer, sent);
        WriteUnsyncedTags(*connection_, writer, sent);
        WriteDeletes(*connection_, writer, sent);
        writer.EndObject();
        if (!writer.IsComplete()) {
            throw std::runtime_error("The sync body is incomplete");
        }
        return body;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        DebugLog("The sync body could not be built: " + lastError_);
        if (sent != nullptr) *sent = QvSyncSent();
        return {};
    }
}

}  // namespace qv
