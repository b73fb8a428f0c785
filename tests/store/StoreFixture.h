// A store module over a real collection file in a temporary folder, with sinks that record calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/StoreSinks.h"

namespace qv::test {

struct RecordingPrompt : PromptSink {
    std::vector<Text> prompts;
    void ShowPrompt(const Text& text) override { prompts.push_back(text); }
    bool Saw(const Text& text) const;
};

struct RecordingList : ListSink {
    std::vector<ListItem> items;
    std::vector<std::size_t> filled;
    int clears = 0;
    void Clear() override {
        items.clear();
        ++clears;
    }
    void AddItem(const ListItem& item) override { items.push_back(item); }
    void InsertItem(std::size_t index, const ListItem& item) override { items.insert(items.begin() + index, item); }
    void FilledList(std::size_t count) override { filled.push_back(count); }
    std::vector<Text> Uuids() const;  // first 22 characters of each button text
};

// A history row's key-dependent columns as stored.
struct StoredVersion {
    std::int64_t id = 0;
    std::string mask, tip, login, password, doc;
    bool operator==(const StoredVersion&) const = default;
};

std::string TempFolder();
inline QvRecord RecordOf(const Text& uuid) {
    QvRecord record;
    record.uuid = uuid;
    return record;
}
std::string U8(const Text& text);

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Text PathOf(const std::string& name) const { return Utf8ToUtf16(folder_ + "/" + name); }
    // Creates and opens a fresh collection with an empty password.
    void OpenNew(const std::string& name = "main.qvdbx");
    // Saves a new record and returns its identifier.
    Text Save(const Text& doc, const Text& url = u"", const Text& login = u"", const Text& password = u"");
    // One value of the first row of a query with a single :uuid parameter.
    std::string Scalar(const std::string& sql, const Text& uuid = u"");
    std::int64_t Count(const std::string& sql, const Text& uuid = u"");
    void Exec(const std::string& sql);
    // The record's history rows, oldest first; put back, they stand for what an older collection kept.
    std::vector<StoredVersion> StoredVersions(const Text& uuid);
    void PutBack(const std::vector<StoredVersion>& versions);

    std::string folder_;
    RecordingPrompt prompt_;
    RecordingList records_;
    RecordingList history_;
    RecordingList tags_;
    TDataModuleDb db_;
};

}  // namespace qv::test
