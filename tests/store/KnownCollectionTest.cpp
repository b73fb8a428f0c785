// The known collection that builds on different SQLCipher versions carry between them: its check must
// find what differs, so that a clean check across builds means something.
#include <functional>

#include "tests/store/KnownCollection.h"
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

using KnownCollection = StoreTest;

TEST_F(KnownCollection, ChecksCleanAfterWritingAndAfterAPasswordChange) {
    const std::string path = folder_ + "/known.qvdbx";
    const KnownCheck written = WriteKnownCollection(path);
    // The streamed message is built only when the assertion fails, that is, when differences is
    // non-empty, so front() always has an element.
    ASSERT_TRUE(written.differences.empty()) << written.differences.front();
    ASSERT_FALSE(written.digest.empty());
    const KnownCheck read = CheckKnownCollection(path, u"");
    EXPECT_TRUE(read.differences.empty()) << read.differences.front();
    // The reading side must see exactly the rows the writing side digested.
    EXPECT_EQ(read.digest, written.digest);

    const KnownCheck changed = ChangeKnownPassword(path, u"", u"\u5bc6 new");
    ASSERT_TRUE(changed.differences.empty()) << changed.differences.front();
    // Changing the password must not change a single stored row.
    EXPECT_EQ(changed.digest, written.digest);
    const KnownCheck after = CheckKnownCollection(path, u"\u5bc6 new");
    EXPECT_TRUE(after.differences.empty()) << after.differences.front();
    EXPECT_EQ(after.digest, written.digest);
    EXPECT_FALSE(CheckKnownCollection(path, u"").differences.empty()) << "the old password still opens it";
}

struct Tampering {
    const char* name;
    // change receives the store opened on the collection and the uuid of its first record by
    // rowid.
    std::function<void(TDataModuleDb&, const Text& firstUuid)> change;
};

const Tampering kTamperings[] = {
    {"AFieldChanged",
     [](TDataModuleDb& db, const Text& uuid) {
         // Saves over that record with the shopping list's document and a login it never had, so
         // one field differs.
         QvRecordEdit edit{uuid, u"", u"Shopping list\nmilk, bread, tea", u"", u"someone", u""};
         EXPECT_TRUE(db.SaveRecord(edit));
     }},
    {"AFlagChanged", [](TDataModuleDb& db, const Text& uuid) { EXPECT_TRUE(db.SetFavorite(uuid, true)); }},
    {"ARecordGone", [](TDataModuleDb& db, const Text& uuid) { EXPECT_TRUE(db.DeleteItem(uuid, true)); }},
};

class KnownCollectionTampered : public StoreTest, public ::testing::WithParamInterface<Tampering> {};

TEST_P(KnownCollectionTampered, IsFoundOut) {
    const std::string path = folder_ + "/known.qvdbx";
    const KnownCheck written = WriteKnownCollection(path);
    ASSERT_TRUE(written.differences.empty()) << written.differences.front();
    ASSERT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), u""));
    GetParam().change(db_, Utf8ToUtf16(Scalar("SELECT uuid FROM records ORDER BY rowid LIMIT 1")));
    // Closed first, so CheckKnownCollection opens the file with the tampering on disk.
    db_.Connection().Close();
    const KnownCheck read = CheckKnownCollection(path, u"");
    EXPECT_FALSE(read.differences.empty());
    // Every tampering also changes a stored row, so the digest must differ as well.
    EXPECT_NE(read.digest, written.digest);
}

INSTANTIATE_TEST_SUITE_P(Table, KnownCollectionTampered, ::testing::ValuesIn(kTamperings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::test
