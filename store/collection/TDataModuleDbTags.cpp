/*
 * Each record's tags live in record_headers.tags as one enciphered list of comma-ended titles, and
 * the tags table holds one row per enciphered title with the number of records whose list holds
 * it. UpdateRecordTag changes one record's list and, in the same transaction, recounts the tag. It
 * then either drops the tag's row, queueing a delete for the server once the collection has been
 * synced, or writes the row with its new count. TagsDifference compares two such lists.
 * AllTagsText and ReloadTags read the tags table back deciphered.
 */
#include <exception>
#include <vector>

#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

namespace {

// "a,b," splits into a, b and a last empty item; the empty text has no items.
std::vector<Text> SplitTags(const Text& list) {
    std::vector<Text> items;
    if (list.empty()) return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(u',', start);
        if (comma == Text::npos) {
            items.push_back(list.substr(start));
            return items;
        }
        items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

// Returns the items of b that are not in a, each followed by a comma and in b's order. For example
// a "x," and b "x,y," give "y,". With a empty, the empty last item of "y," is missing too, so the
// result is "y,,".
Text TDataModuleDb::TagsDifference(const Text& a, const Text& b) {
    const std::vector<Text> itemsA = SplitTags(a);
    Text result;
    for (const Text& item : SplitTags(b)) {
        bool found = false;
        for (const Text& other : itemsA) {
            if (other == item) {
                found = true;
                break;
            }
        }
        if (!found) result += item + u',';
    }
    return result;
}

// Returns false and changes nothing when no database is open, the tag is empty, bulk work runs,
// the record is missing, an added tag is already there or a removed one is not. newList is set
// only after the commit.
bool TDataModuleDb::UpdateRecordTag(const Text& uuid, const Text& tag, Text& newList, bool add) {
    if (!IsOpened() || tag.empty() || RefusedDuringBulkWork()) return false;
    const Text& recordKey = config_.recordKey;
    const std::string id = Utf16ToUtf8(uuid);
    try {
        Statement read = connection_.Prepare("SELECT tags FROM record_headers WHERE uuid = :uuid");
        read.Bind(":uuid", id);
        if (!read.Step()) return false;  // no such record: nothing to tag
        const Text oldList = CryptShortField(Utf8ToUtf16(read.TextView(0)), recordKey, false);
        // The read statement is released before the write transaction starts.
        read = Statement();

        const std::vector<Text> items = SplitTags(oldList);
        bool present = false;
        for (const Text& item : items) {
            if (item == tag) {
                present = true;
                break;
            }
        }
        Text list;
        if (add) {
            if (present) return false;
            // The tag goes at the end with its own comma: "a," and "b" give "a,b,".
            list = oldList + tag + u',';
        } else {
            if (!present) return false;
            // The list is rebuilt without the tag and without empty items: "a,,b,c," less "b"
            // gives "a,c,".
            for (const Text& item : items) {
                if (!item.empty() && item != tag) list += item + u',';
            }
        }

        // The tags table and the count below both use the enciphered title.
        const std::string storedTag = Utf16ToUtf8(CryptShortField(tag, recordKey, true));
        TransactionGuard transaction(connection_);
        connection_.Prepare("UPDATE record_headers SET tags = :tags, synced = 0 WHERE uuid = :uuid")
            .Bind(":tags", Utf16ToUtf8(CryptShortField(list, recordKey, true)))
            .Bind(":uuid", id)
            .Run();
        // The count runs inside the transaction after the update, so it already sees this record's
        // new list. The pattern matches the title anywhere in a stored list.
        Statement count =
            connection_.Prepare("SELECT count(*) FROM record_headers WHERE tags LIKE '%' || :title || '%'");
        count.Bind(":title", storedTag);
        const std::int64_t uses = count.Step() ? count.Int64(0) : 0;
        count = Statement();
        if (uses == 0) {
            if (config_.syncedAt != 0) {
                // A tag without a row was never sent: there is nothing to tell the server.
                connection_.Prepare("INSERT INTO deletes (uuid, type) SELECT uuid, 2 FROM tags WHERE title = :title")
                    .Bind(":title", storedTag)
                    .Run();
            }
            connection_.Prepare("DELETE FROM tags WHERE title = :title").Bind(":title", storedTag).Run();
        } else {
            // COALESCE keeps the uuid of an existing title, so a new uuid is used only for a title
            // without a row. counts is set to the number just taken.
            connection_
                .Prepare(
                    "INSERT OR REPLACE INTO tags (uuid, title, counts) VALUES "
                    "(COALESCE((SELECT uuid FROM tags WHERE title = :title), :new_uuid), :title, :counts)")
                .Bind(":title", storedTag)
                .Bind(":new_uuid", Utf16ToUtf8(NewRecordUuid()))
                .Bind(":counts", uses)
                .Run();
        }
        MarkUnsynced();
        transaction.Commit();
        newList = list;
        ShowChangedRow(id);
        return true;
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
}

// Each title is deciphered and followed by a comma. After an error, the titles read so far are
// returned.
Text TDataModuleDb::AllTagsText() {
    Text text;
    try {
        Statement rows = connection_.Prepare("SELECT uuid, title FROM tags");
        while (rows.Step()) {
            text += CryptShortField(Utf8ToUtf16(rows.TextView(1)), config_.recordKey, false);
            text += u',';
        }
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
    }
    return text;
}

// Each tag row becomes an item with its uuid as buttonText. After an error, the items added so far
// stay.
void TDataModuleDb::ReloadTags() {
    ListSink& sink = *sinks_.tags;
    sink.Clear();
    std::size_t count = 0;
    try {
        Statement rows = connection_.Prepare("SELECT uuid, title FROM tags");
        while (rows.Step()) {
            ListItem item;
            item.text = CryptShortField(Utf8ToUtf16(rows.TextView(1)), config_.recordKey, false);
            item.tag = 0;
            item.buttonText = Utf8ToUtf16(rows.TextView(0));
            item.image = kImageTag;
            sink.AddItem(item);
            ++count;
        }
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
    }
    ListItem noTags;
    noTags.text = u"NoTags";
    noTags.textIsKey = true;
    noTags.image = kImageNote;
    // The NoTags item is put in first place after the rows. FilledList gets only the number of tag
    // rows, not counting it.
    sink.InsertItem(0, noTags);
    sink.FilledList(count);
}

}  // namespace qv
