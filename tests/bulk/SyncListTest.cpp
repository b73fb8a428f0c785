// Identifier lists of the sync answer and the deleted lists of the body, without a database.
#include <gtest/gtest.h>

#include "store/sync/QvSyncData.h"

namespace qv {
namespace {

// kA uses only one letter, while kB covers the URL-safe set's hyphen, underscore, digits and both
// letter cases, each at the full length of 22.
const std::string kA = "AAAAAAAAAAAAAAAAAAAAAA";
const std::string kB = "b-b_b0b9bzbZbbbbbbbbbb";

TEST(IsRecordIdentifier, AcceptsOnlyTwentyTwoUrlSafeCharacters) {
    EXPECT_TRUE(QvSyncData::IsRecordIdentifier(kA));
    EXPECT_TRUE(QvSyncData::IsRecordIdentifier(kB));
    // Each bad item fails exactly one rule: empty, 21 or 23 characters, the standard base64
    // characters '+', '/' and '=', a quote, a space, or SQL text.
    for (const std::string bad :
         {"", "AAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAA+", "AAAAAAAAAAAAAAAAAAAAA/",
          "AAAAAAAAAAAAAAAAAAAAA=", "AAAAAAAAAAAAAAAAAAAAA'", "AAAAAAAAAAAAAAAAAAAAA ", "'); DROP TABLE records;"}) {
        EXPECT_FALSE(QvSyncData::IsRecordIdentifier(bad)) << bad;
    }
    // The embedded NUL makes the length exactly 22, so only the character check can reject it.
    EXPECT_FALSE(QvSyncData::IsRecordIdentifier(std::string("AAAAAAAAAAAAAAAAAAAAA\0", 22)));
    // Twenty letters plus the two UTF-8 bytes of one accented letter make 22 bytes, so non-ASCII
    // bytes must be refused one by one.
    EXPECT_FALSE(QvSyncData::IsRecordIdentifier("AAAAAAAAAAAAAAAAAAAA\xC3\xA9"));
}

// A trailing empty quoted item is dropped, and a bare identifier is taken. A bad item is skipped
// on its own (the "x" case still yields kB), but a broken quote yields nothing at all.
TEST(ParseIdentifierList, ReadsTheQuotedListItemByItem) {
    using V = std::vector<std::string>;
    struct Case {
        std::string list;
        V ids;
    } cases[] = {
        {"", {}},
        {"'" + kA + "','" + kB + "',''", {kA, kB}},
        {"'" + kA + "','" + kB + "'", {kA, kB}},
        {kA, {kA}},
        {"  '" + kA + "' ,\t'" + kB + "'\n", {kA, kB}},
        {"''" + kA + "''", {}},
        {"'" + kA, {}},
        {"'" + kA + "x'," + kB, {kB}},
        {"'" + kA + "');DELETE FROM records;--'", {}},
        {",,,", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QvSyncData::ParseIdentifierList(c.list), c.ids) << c.list;
    }
}

// Items are split on commas alone, so a leading space or quotes make an item invalid, and it is
// then dropped.
TEST(ParseConflictList, TakesBareItemsWithoutTrimming) {
    using V = std::vector<std::string>;
    EXPECT_EQ(QvSyncData::ParseConflictList(kA + "," + kB), (V{kA, kB}));
    EXPECT_EQ(QvSyncData::ParseConflictList(kA + ", " + kB), V{kA});
    EXPECT_EQ(QvSyncData::ParseConflictList("'" + kA + "'," + kB + ","), V{kB});
    EXPECT_EQ(QvSyncData::ParseConflictList(""), V{});
}

TEST(MakeDeletedList, EndsWithAnEmptyQuotedItem) {
    // An empty list gives an empty text, not the lone closing "''".
    EXPECT_EQ(QvSyncData::MakeDeletedList({}), "");
    EXPECT_EQ(QvSyncData::MakeDeletedList({"a"}), "'a',''");
    EXPECT_EQ(QvSyncData::MakeDeletedList({"a", "b", "c"}), "'a','b','c',''");
    // What the body sends, the answer's reader takes back.
    EXPECT_EQ(QvSyncData::ParseIdentifierList(QvSyncData::MakeDeletedList({kA, kB})),
              (std::vector<std::string>{kA, kB}));
}

}  // namespace
}  // namespace qv
