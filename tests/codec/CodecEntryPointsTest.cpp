/*
 * Exercises the UTF-16 Text entry points and the UTF-8 conversions under them. It checks round
 * trips of well-formed text, the replacement of ill-formed input by U+FFFD, and empty arguments.
 * It also checks that results match the UTF-8 core's: the digest values equal those of
 * RecordDigest, and the key and identifier lengths are the ones the other codec tests expect.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/CodecEntryPoints.h"
#include "codec/Text.h"

namespace qv {
namespace {

const Text kKey = u"entry-point-key";

TEST(TextConversion, WellFormedRoundTrips) {
    const Text texts[] = {u"", u"plain", u"\u4E2D\u6587", u"\U0001F511 key", u"\u00E9\u00FF\uFFFD"};
    for (const auto& t : texts) EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(t)), t);
    // U+1F511 is held as a surrogate pair and must come out as one 4-byte UTF-8 sequence, not as
    // two 3-byte ones.
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F511"), "\xF0\x9F\x94\x91");
}

TEST(TextConversion, IllFormedBecomesReplacement) {
    // A lone high surrogate followed by a non-surrogate becomes one U+FFFD, the three bytes EF BF
    // BD, and so does a low surrogate with nothing before it.
    EXPECT_EQ(Utf16ToUtf8(Text{char16_t(0xD800), u'a'}),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(Utf16ToUtf8(Text{u'a', char16_t(0xDC00)}), "a\xEF\xBF\xBD");
    struct Case {
        std::string bytes;
        Text text;
    };
    // Every byte of an overlong, surrogate or out-of-range sequence yields its own U+FFFD. A
    // sequence cut short yields just one, and decoding then resumes at the byte that broke it.
    const Case cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xE4\xB8", u"\uFFFD"},                            // cut short at the end
        {"\xE4\xB8x", u"\uFFFDx"},                          // resumes at the byte that broke it
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {std::string("ab\0cd", 5), u"ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text);
}

TEST(EntryPoints, EmptyArguments) {
    EXPECT_EQ(MakePasswordMask(u""), u"");
    EXPECT_TRUE(MatchPasswordMask(u"any", u""));
    EXPECT_EQ(DeriveRecordKey(u""), u"");
    EXPECT_EQ(DeriveTitle(u""), u"");
    EXPECT_EQ(RenderMarkdown(u""), u"");
    // The empty-argument digest is the same value RecordDigest("", "", "") gives in
    // IdentifiersTest.
    EXPECT_EQ(MakeRecordDigest(u"", u"", u""), u"fVfc-VxTYrS7Wc3X16UJ_g");
}

TEST(EntryPoints, AstralCharactersSurviveTheCiphers) {
    const Text text = u"\U0001F511 \u4E2D pass";
    const Text shortForm = CryptShortField(text, kKey, true);
    // Worked: the text is 4 + 1 + 3 + 5 = 13 UTF-8 bytes, so the short form has 26 hex digits.
    EXPECT_EQ(shortForm.size(), 2 * Utf16ToUtf8(text).size());
    EXPECT_EQ(CryptShortField(shortForm, kKey, false), text);
    for (const bool compress : {false, true})
        EXPECT_EQ(CryptLongField(CryptLongField(text, kKey, true, compress), kKey, false, compress), text);
}

TEST(EntryPoints, NewRecordUuidGivesDistinctIdentifiers) {
    const Text a = NewRecordUuid(), b = NewRecordUuid();
    // 22 base64url characters carry 132 bits, enough for 16 bytes.
    ASSERT_EQ(a.size(), 22u);
    EXPECT_NE(a, b);
    const std::string bytes = Utf16ToUtf8(a);
    EXPECT_EQ(bytes.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST(EntryPoints, PassTheCoreResultsThrough) {
    const Text mask = MakePasswordMask(u"\u5BC6\u7801");
    EXPECT_EQ(mask.size(), 22u);
    EXPECT_TRUE(MatchPasswordMask(u"\u5BC6\u7801", mask));
    EXPECT_FALSE(MatchPasswordMask(u"other", mask));

    const Text session = MakeSessionKey();
    // 43 characters are the unpadded base64url form of 32 bytes.
    EXPECT_EQ(session.size(), 43u);
    EXPECT_EQ(DeriveRecordKey(session).size(), 43u);

    EXPECT_EQ(DeriveTitle(u"# \u7B14\u8BB0\nbody"), u"\u7B14\u8BB0");
    EXPECT_EQ(MakeRecordDigest(u"abc", u"", u""), u"M75jypUKwzK6LexifdZ3_Q");
    EXPECT_EQ(RenderMarkdown(u"# T"), u"<h1>T</h1>\n");
    EXPECT_EQ(EncodeTitleForSearch(u"Abc", kKey).substr(0, 3), u"Abc");
    EXPECT_EQ(EncodeTitleForSearch(u"Abc", kKey).size(), 9u);
    EXPECT_EQ(EncodeUrlForSearch(u"ab://Host.Name/p", kKey).substr(0, 5), u"Host.");
    // The first value starts at the host after "//"; a text with no such part gives the empty
    // string.
    EXPECT_EQ(EncodeUrlForSearch(u"a:b", kKey), u"");
}

}  // namespace
}  // namespace qv
