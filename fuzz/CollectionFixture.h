// A real collection in the run's folder for the targets that change one: made once with a few
// records, copied back whenever an input changed it, and compared byte for byte after a refusal.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/Text.h"
#include "fuzz/FuzzSupport.h"
#include "store/collection/TDataModuleDb.h"

namespace qv::fuzz {

// Counts what the store shows, so a target can tell a failure that said nothing.
class CountingPrompt final : public PromptSink {
public:
    void ShowPrompt(const Text&) override { ++shown; }
    int shown = 0;
};

class Collection {
public:
    Collection() {
        template_ = RunFolder() / "template.qvdbx";
        path_ = RunFolder() / "work.qvdbx";
        TDataModuleDb db;
        QV_FUZZ_CHECK(db.CreateDatabase(Utf8ToUtf16(template_.string())));
        QV_FUZZ_CHECK(db.OpenDatabase(Utf8ToUtf16(template_.string()), Text()));
        for (const char16_t* doc : {u"# First\nbody", u"second", u"third with a link"}) {
            QvRecordEdit edit;
            edit.doc = doc;
            edit.url = u"https://example.org/";
            QV_FUZZ_CHECK(db.SaveRecord(edit));
            uuids_.push_back(Utf16ToUtf8(edit.uuid));
        }
        db.Connection().Close();
        Reset();
    }

    TDataModuleDb& Db() { return *db_; }
    CountingPrompt& Prompt() { return prompt_; }
    const std::vector<std::string>& Uuids() const { return uuids_; }
    // The bytes of the file as they are now; the connection writes nothing between statements.
    std::string Bytes() const { return ReadFile(path_); }
    // Back to the template: a new connection on a fresh copy.
    void Reset() {
        db_.reset();
        std::filesystem::copy_file(template_, path_, std::filesystem::copy_options::overwrite_existing);
        db_ = std::make_unique<TDataModuleDb>(StoreSinks{&prompt_});
        QV_FUZZ_CHECK(db_->OpenDatabase(Utf8ToUtf16(path_.string()), Text()));
    }

private:
    std::filesystem::path template_;
    std::filesystem::path path_;
    std::vector<std::string> uuids_;
    CountingPrompt prompt_;
    std::unique_ptr<TDataModuleDb> db_;
};

}  // namespace qv::fuzz
