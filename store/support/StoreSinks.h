// How the store reaches the workbench without knowing it: one prompt sink for messages, one
// list sink per list (records, history, tags) and a progress sink for long work. The workbench
// implements them with Qt, tests and benchmarks with plain structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/Text.h"

namespace qv {

class PromptSink {
public:
    virtual ~PromptSink() = default;
    // Shown in the message strip; translated there when the text is a message key.
    virtual void ShowPrompt(const Text& text) = 0;
    // A failure's text or key; the workbench may show it the same way as a prompt.
    virtual void ShowError(const Text& text) { ShowPrompt(text); }
    // A failure told through a message key whose text takes the arguments (%1, %2, ... in order), such as
    // the line of a file and what was wrong there. Without a table to translate it, the key and its
    // arguments are shown as they are.
    virtual void ShowMessage(const Text& key, const std::vector<Text>& args) {
        Text text = key;
        for (const Text& arg : args) text += u" " + arg;
        ShowError(text);
    }
};

// Images an item can carry. Record icons are kImageRecord + the item's tag bits
// (1 link, 2 favourite, 4 locked), so the workbench maps 0..7 to its RecordIcon.
enum ItemImage : int {
    kImageNone = -1,
    kImageRecord = 0,
    kImageTag = 8,
    kImageNote = 9,
};

// Record-item tag bits.
inline constexpr int kItemHasLink = 1;
inline constexpr int kItemFavorite = 2;
inline constexpr int kItemLocked = 4;

inline constexpr char16_t kHistoryItemStyle[] = u"listboxitemnodetail";

struct ListItem {
    Text text;
    Text detail;
    Text buttonText;       // records: identifier (22) + tag list; tags: the tag's identifier
    Text tagString;        // records: the link
    std::int64_t tag = 0;  // records: flag bits; history: version id
    int image = kImageNone;
    bool empty = false;          // an item left as the fill made it (e.g. a visit whose record is gone)
    bool textIsKey = false;      // text is a message key to translate ("NoTags")
    Text style;                  // history: kHistoryItemStyle
    bool moreAccessory = false;  // history: the "more" mark
};

// A row of the record list as the list query gives it, its texts deciphered (UTF-8, valid during the call).
struct RecordRow {
    std::string_view uuid;  // empty: a visit whose record is gone, shown as an empty item
    std::string_view title;
    std::string_view tags;  // the tag list
    std::string_view url;
    std::int64_t createdAt = 0;
    int tag = 0;  // kItemHasLink | kItemFavorite | kItemLocked
};

// Where the record-list query puts its rows, for a change to one of them.
struct RecordListOrder {
    // Newest first by creation time, which a change never alters: the row's time gives its place.
    bool byCreation = false;
    // In any other order (the visited view's, last opened first): the identifier of every row the query
    // gives now, in order, empty for a visit whose record is gone. That view holds at most 100 rows.
    std::span<const std::string> uuids;
};

// The item a record row makes, as the record list shows it (detail: the creation time as text).
ListItem RecordListItem(const RecordRow& row);

class ListSink {
public:
    virtual ~ListSink() = default;
    // A fill starts: drop every item.
    virtual void Clear() = 0;
    // One item per row, in row order.
    virtual void AddItem(const ListItem& item) = 0;
    // One record row of a record-list fill, in row order; AddItem(RecordListItem(row)) unless a sink
    // takes the row as it is.
    virtual void AddRecordRow(const RecordRow& row) { AddItem(RecordListItem(row)); }
    // After a change to one record, instead of a refill: row is the record's row as the current list
    // query gives it now, or null when the query no longer lists it; order says where the query puts it.
    // True when the list now shows what a refill would; false (the default) makes the store refill the list.
    virtual bool ChangeRecordRow(std::string_view uuid, const RecordRow* row, const RecordListOrder& order) {
        (void)uuid;
        (void)row;
        (void)order;
        return false;
    }
    // Used once per tags fill, for the leading "records without tags" item.
    virtual void InsertItem(std::size_t index, const ListItem& item) = 0;
    // The fill is complete; count is what the workbench shows as the count (records or tags).
    virtual void FilledList(std::size_t count) = 0;
};

// How far a long store operation (import, export, re-keying, a sync answer) got. Called every
// few hundred rows from inside the operation, which holds its transaction open meanwhile: an
// implementation may repaint, but must not run anything that reaches the store.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // done of total units (rows, or bytes of a file read); done == total comes last.
    virtual void Progress(std::size_t done, std::size_t total) = 0;
};

// How often the bulk operations report: every this many rows.
inline constexpr std::size_t kProgressEvery = 256;

// Sinks that drop everything; a module without a workbench still works.
class NullPromptSink final : public PromptSink {
public:
    void ShowPrompt(const Text&) override {}
};

class NullProgressSink final : public ProgressSink {
public:
    void Progress(std::size_t, std::size_t) override {}
};

class NullListSink final : public ListSink {
public:
    void Clear() override {}
    void AddItem(const ListItem&) override {}
    void InsertItem(std::size_t, const ListItem&) override {}
    void FilledList(std::size_t) override {}
};

// The record list's view selector. An open sets it back to the first view through the
// selector's own change handler, which asks for that view's list.
class ViewSelectorSink {
public:
    virtual ~ViewSelectorSink() = default;
    // False when no selector took it: the store then lists the first view itself.
    virtual bool SelectFirstView() = 0;
};

struct StoreSinks {
    PromptSink* prompt = nullptr;
    ListSink* records = nullptr;
    ListSink* history = nullptr;
    ListSink* tags = nullptr;
    ViewSelectorSink* views = nullptr;
    ProgressSink* progress = nullptr;
};

}  // namespace qv
