// The page cache of a bulk operation: the whole file while the work runs, the connection's own limit
// afterwards, whatever the work's outcome; and re-keying by rowid never writes over a row that is no
// longer the one it loaded.
#include <functional>

#include "store/collection/QvData.h"
#include "store/engine/BulkCache.h"
#include "tests/bulk/BulkFixture.h"

namespace qv::test {
namespace {

class BulkCacheTest : public BulkFixture {
protected:
    // Each record carries a document of 2000 characters, so the file size, and with it the cache
    // the bulk work should ask for, grows with the count.
    void Fill(int records) {
        for (int i = 0; i < records; ++i) {
            AddRecord(*db_, PlainRecord{.title = u"Record " + Utf8ToUtf16(std::to_string(i)),
                                        .url = u"https://site.example",
                                        .login = u"me",
                                        .password = u"pw",
                                        .doc = u"Record\n" + Text(2000, u'x')});
        }
    }
    // SQLite reports cache_size as a page count when it is positive and as a size in KiB when it
    // is negative. The tests compare the raw value.
    std::int64_t CacheSize() { return Scalar(*db_, "PRAGMA cache_size"); }
};

TEST_F(BulkCacheTest, HoldsTheWholeFileWhileItLivesAndGivesTheLimitBack) {
    Fill(200);
    const std::int64_t before = CacheSize();
    // The file's size in bytes, page count times page size, which the cache must cover while the
    // bulk work runs.
    const std::int64_t fileBytes = Scalar(*db_, "PRAGMA page_count") * Scalar(*db_, "PRAGMA page_size");
    {
        BulkCache cache(db_->Connection());
        const std::int64_t during = CacheSize();
        ASSERT_LT(during, 0);  // in KiB
        // A cache_size of -N means N KiB, so -during * 1024 gives the cache in bytes; e.g. -4096
        // gives 4 MiB.
        EXPECT_GE(-during * 1024, fileBytes);
        EXPECT_LE(-during, BulkCache::kMaxKiB);
    }
    // Leaving the scope destroys the BulkCache, which must put back exactly the value read before.
    EXPECT_EQ(CacheSize(), before);
}

TEST_F(BulkCacheTest, NeverShrinksALargerLimit) {
    // A limit of 500000 KiB is set first; BulkCache must keep it both while it lives and after it
    // is gone.
    Exec(*db_, "PRAGMA cache_size = -500000");
    {
        BulkCache cache(db_->Connection());
        EXPECT_EQ(CacheSize(), -500000);
    }
    EXPECT_EQ(CacheSize(), -500000);
}

TEST_F(BulkCacheTest, EveryBulkOperationGivesTheLimitBackAlsoWhenItFails) {
    Fill(20);
    const std::int64_t before = CacheSize();
    // Each case returns true when its operation ended as intended, success for the first three and
    // failure for the last two. The cache limit must equal the earlier value either way.
    const struct {
        const char* name;
        std::function<bool()> run;
    } cases[] = {
        {"renew", [&] { return db_->RenewKey(MakeSessionKey()); }},
        {"export", [&] { return db_->ExportRecords(PathOf("out.csv")); }},
        {"sync body", [&] { return !db_->MakeSyncRequest().empty(); }},
        {"failed renew",
         [&] {
             // The trigger aborts any update of record_headers, so RenewKey fails partway through.
             // The trigger is dropped before the case returns, so later cases run without it.
             Exec(*db_, "CREATE TRIGGER refuse BEFORE UPDATE ON record_headers BEGIN SELECT RAISE(ABORT, 'no'); END");
             const bool ok = db_->RenewKey(MakeSessionKey());
             Exec(*db_, "DROP TRIGGER refuse");
             return !ok;
         }},
        {"failed export", [&] { return !db_->ExportRecords(PathOf("missing/folder/out.csv")); }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.run()) << c.name;
        EXPECT_EQ(CacheSize(), before) << c.name;
    }
}

// QvData loads every row under the old key. The test then replaces the first row with another
// record under the same rowid, and WriteAll must leave that row's plain stay title and document
// untouched.
TEST_F(BulkCacheTest, ReKeyingLeavesARowThatTookAnotherRowsPlaceAlone) {
    Fill(3);
    const Text oldKey = db_->GetConfig().recordKey;
    const Text newKey = DeriveRecordKey(MakeSessionKey());
    QvData data(db_->Connection());
    ASSERT_TRUE(data.LoadAll(oldKey, newKey));
    // Between loading and writing, the first row is replaced by another record in the same rowid.
    const std::int64_t rowid = Scalar(*db_, "SELECT min(rowid) FROM records");
    Exec(*db_, "DELETE FROM records WHERE rowid = " + std::to_string(rowid));
    Exec(*db_, "INSERT INTO records (rowid, uuid, title, doc) VALUES (" + std::to_string(rowid) +
                   ", 'AAAAAAAAAAAAAAAAAAAAAA', 'stay', 'stay')");
    ASSERT_TRUE(data.WriteAll());
    EXPECT_EQ(TextScalar(*db_, "SELECT title || doc FROM records WHERE uuid = 'AAAAAAAAAAAAAAAAAAAAAA'"), "staystay");
    // Exactly one row titled stay: the write neither enciphered it over nor copied it.
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM records WHERE title = 'stay'"), 1);
}

}  // namespace
}  // namespace qv::test
