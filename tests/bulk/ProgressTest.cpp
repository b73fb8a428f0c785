// Long store work tells its progress sink how far it got: every few hundred rows, never past the
// total, ending with done == total; a sink that hears nothing changes nothing of the work.
#include <algorithm>
#include <functional>
#include <utility>

#include "tests/bulk/BulkFixture.h"

namespace qv::test {
namespace {

// Keeps every (done, total) pair in the order the reports arrive, so a test can check the whole
// sequence once the work has returned.
struct RecordingProgress : ProgressSink {
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    void Progress(std::size_t done, std::size_t total) override { calls.emplace_back(done, total); }
};

// Checks that at least atLeast reports arrived, that each done stays within its total and never
// goes down, and that the final report has done equal to a nonzero total. ASSERT_GE returns early,
// so back() is never read on an empty list.
void ExpectSteadyToTheEnd(const RecordingProgress& progress, std::size_t atLeast) {
    ASSERT_GE(progress.calls.size(), atLeast);
    // Starting from zero lets the first report carry any done value.
    std::size_t last = 0;
    for (const auto& [done, total] : progress.calls) {
        EXPECT_LE(done, total);
        EXPECT_GE(done, last);
        last = done;
    }
    EXPECT_EQ(progress.calls.back().first, progress.calls.back().second);
    EXPECT_GT(progress.calls.back().second, 0u);
}

class ProgressTest : public BulkFixture {
protected:
    // The 1200 records are added before SetSinks, so progress_ is attached only after the fill and
    // records just the work each test starts.
    void SetUp() override {
        BulkFixture::SetUp();
        for (int i = 0; i < 1200; ++i) {
            AddRecord(*db_, {.title = u"Record " + Utf8ToUtf16(std::to_string(i)),
                             .doc = u"Record " + Utf8ToUtf16(std::to_string(i)) + u"\nbody"});
        }
        // Every test attaches prompt_ in the first slot and its progress sink in the sixth,
        // leaving the other slots null.
        db_->SetSinks({&prompt_, nullptr, nullptr, nullptr, nullptr, &progress_});
    }
    RecordingProgress progress_;
};

TEST_F(ProgressTest, ExportAndImportReportEveryFewHundredRows) {
    ASSERT_TRUE(db_->ExportRecords(PathOf("all.csv")));
    // With 1200 rows and one report every kProgressEvery rows, at least 1200 / kProgressEvery + 1
    // reports must arrive. For example, a step of 300 gives 4 + 1 = 5.
    ExpectSteadyToTheEnd(progress_, 1200 / kProgressEvery + 1);
    EXPECT_EQ(progress_.calls.back().second, 1200u);

    // Import runs into a fresh collection with its own recorder, so its reports are not mixed with
    // the export's.
    auto other = NewCollection("other.qvdbx");
    RecordingProgress imported;
    other->SetSinks({&prompt_, nullptr, nullptr, nullptr, nullptr, &imported});
    ASSERT_TRUE(other->ImportRecords(PathOf("all.csv")));
    ExpectSteadyToTheEnd(imported, 1200 / kProgressEvery + 1);
    // The round trip through the CSV must give back the same records.
    EXPECT_EQ(ReadRecords(*other), ReadRecords(*db_));
}

TEST_F(ProgressTest, ReKeyingCountsEveryRowLoadedAndWritten) {
    ASSERT_TRUE(db_->RenewKey(MakeSessionKey()));
    // The total counts 1200 records plus their 1200 headers, each loaded once and written once: 2
    // * 2400 = 4800 steps.
    ExpectSteadyToTheEnd(progress_, 2 * 2400 / kProgressEvery);
    EXPECT_EQ(progress_.calls.back().second, 2u * 2400u);  // records and their headers, loaded and written
}

TEST_F(ProgressTest, ASyncAnswerCountsItsElements) {
    // The request body is cut from "records": up to the tags array, then wrapped with a synced_at
    // field. The answer therefore carries only the 1200 records as elements.
    const std::string body = db_->MakeSyncRequest();
    const auto begin = body.find("\"records\":");
    const auto end = body.rfind(",\"tags\":[");
    auto other = NewCollection("answered.qvdbx");
    RecordingProgress applied;
    other->SetSinks({&prompt_, nullptr, nullptr, nullptr, nullptr, &applied});
    ASSERT_TRUE(other->ApplySync("{\"synced_at\":1700000999," + body.substr(begin, end - begin) + "}"));
    ExpectSteadyToTheEnd(applied, 1200 / kProgressEvery + 1);
    EXPECT_EQ(applied.calls.back().second, 1200u);
}

// Reaches the store from inside the work, once, as a window that repaints meanwhile might.
struct IntrudingProgress : ProgressSink {
    // std::exchange clears intrude before calling it, so it runs on the first report only, even if
    // the intruding calls report progress themselves.
    std::function<void()> intrude;
    void Progress(std::size_t, std::size_t) override {
        if (intrude) std::exchange(intrude, nullptr)();
    }
};

TEST_F(ProgressTest, AWriteFromInsideBulkWorkIsRefused) {
    const Text first = Utf8ToUtf16(TextScalar(*db_, "SELECT uuid FROM records ORDER BY rowid LIMIT 1"));
    const std::vector<std::pair<const char*, std::function<bool()>>> works = {
        {"export", [&] { return db_->ExportRecords(PathOf("all.csv")); }},
        {"import", [&] { return db_->ImportRecords(PathOf("all.csv")); }},
        {"re-keying", [&] { return db_->RenewKey(MakeSessionKey()); }},
        {"sync answer", [&] { return db_->ApplySync("{\"synced_at\":1700000999}"); }},
    };
    for (const auto& [name, work] : works) {
        SCOPED_TRACE(name);
        IntrudingProgress intruding;
        db_->SetSinks({&prompt_, nullptr, nullptr, nullptr, nullptr, &intruding});
        // Each flag starts opposite to the value expected, so the checks pass only if the
        // intrusion really ran.
        bool inBulk = false, saved = true, deleted = true, rekeyed = true;
        intruding.intrude = [&] {
            inBulk = db_->InBulkWork();
            QvRecordEdit edit{first, u"", u"intruder", u"", u"", u""};
            saved = db_->SaveRecord(edit);
            deleted = db_->DeleteItem(first, true);
            rekeyed = db_->RenewKey(MakeSessionKey());
        };
        // Clearing the prompt log before each work keeps the busy count to this work's refusals.
        prompt_.shown.clear();
        ASSERT_TRUE(work());
        EXPECT_TRUE(inBulk);
        EXPECT_FALSE(saved);
        EXPECT_FALSE(deleted);
        EXPECT_FALSE(rekeyed);
        // The save, the delete and the re-key are refused once each, which makes three busy
        // messages.
        EXPECT_EQ(std::count(prompt_.shown.begin(), prompt_.shown.end(), Text(kMsgStoreBusy)), 3);
        EXPECT_FALSE(db_->InBulkWork());
        QvRecord record;
        record.uuid = first;
        ASSERT_TRUE(db_->LoadRecord(record, u""));
        // The first record still holds its original doc, so the refused save was not applied.
        EXPECT_EQ(record.doc, u"Record 0\nbody");
    }
    // Once the work is done the same write goes through.
    QvRecordEdit edit{first, u"", u"after", u"", u"", u""};
    EXPECT_TRUE(db_->SaveRecord(edit));
}

TEST_F(ProgressTest, AFailedImportStillLeavesNothing) {
    // This file must be refused, and the dump comparison shows the failed import left no partial
    // rows behind.
    WriteFile(PathOf("bad.csv"), std::string("quivra,version:19, 1 items\r\n") +
                                     "created time,title,url,favorited,mask,tip,login,password,content\r\n" +
                                     "\"x\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d\"\r\n");
    const std::string before = Dump(*db_);
    EXPECT_FALSE(db_->ImportRecords(PathOf("bad.csv")));
    EXPECT_EQ(Dump(*db_), before);
}

}  // namespace
}  // namespace qv::test
