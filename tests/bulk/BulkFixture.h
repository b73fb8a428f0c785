// A fresh collection per test, records written the way the store writes them, and a plain view of
// everything the collection holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"

namespace qv::test {

// A message told through a key and the texts it takes.
struct KeyedMessage {
    Text key;
    std::vector<Text> args;
    bool operator==(const KeyedMessage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const KeyedMessage& message);

struct RecordingPrompt : PromptSink {
    std::vector<Text> shown;
    std::vector<KeyedMessage> messages;
    void ShowPrompt(const Text& text) override { shown.push_back(text); }
    void ShowMessage(const Text& key, const std::vector<Text>& args) override { messages.push_back({key, args}); }
};

inline const Text kLockPassword = u"lock \"pw\"";

// A record as the user sees it; locked ones are enciphered under kLockPassword.
struct PlainRecord {
    std::int64_t created = 1700000000;
    Text title, url;
    int favorite = 0;
    bool locked = false;
    Text tip, login, password, doc;
    Text tags;

    auto Tie() const { return std::tie(created, title, url, favorite, locked, tip, login, password, doc, tags); }
    bool operator==(const PlainRecord& o) const { return Tie() == o.Tie(); }
    bool operator<(const PlainRecord& o) const { return Tie() < o.Tie(); }
};

std::ostream& operator<<(std::ostream& out, const PlainRecord& r);

class BulkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Text PathOf(const std::string& name) const;
    // A new, opened collection at name (in the test's folder).
    std::unique_ptr<TDataModuleDb> NewCollection(const std::string& name, RecordingPrompt* prompt = nullptr);
    std::unique_ptr<TDataModuleDb> Reopen(const std::string& name, RecordingPrompt* prompt = nullptr);

    // Writes records, record_headers (and backups) rows as saving and locking a record do. Returns the uuid.
    static std::string AddRecord(TDataModuleDb& db, const PlainRecord& record, int synced = 0);
    static void AddBackup(TDataModuleDb& db, const std::string& uuid, const PlainRecord& version);
    static std::string AddTag(TDataModuleDb& db, const Text& title, int counts = 1, int synced = 0);

    // Every record deciphered (locked ones with kLockPassword), sorted.
    static std::vector<PlainRecord> ReadRecords(TDataModuleDb& db);
    static std::vector<PlainRecord> ReadBackups(TDataModuleDb& db);
    static std::vector<Text> ReadTagTitles(TDataModuleDb& db);
    // Every row of every table, as text: equal dumps mean an unchanged collection.
    static std::string Dump(TDataModuleDb& db);
    static std::int64_t Scalar(TDataModuleDb& db, const std::string& sql);
    static std::string TextScalar(TDataModuleDb& db, const std::string& sql);
    static void Exec(TDataModuleDb& db, const std::string& sql);

    std::filesystem::path dir_;
    RecordingPrompt prompt_;
    std::unique_ptr<TDataModuleDb> db_;
};

std::string ReadFile(const Text& path);
void WriteFile(const Text& path, const std::string& bytes);

}  // namespace qv::test
