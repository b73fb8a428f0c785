/*
 * Tests record identifiers, password masks and digests. A record id is the 22-character base64url
 * form of 32 upper-case hex digits, and new GUID digits follow the version-4 layout. A password
 * mask matches only the password it was made from, or any password when empty. Fixed digest values
 * pin RecordDigest and Md5Base64Url.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/ByteEncodings.h"
#include "codec/Identifiers.h"
#include "codec/RecordCipher.h"

namespace qv {
namespace {

TEST(RecordIdFromGuid, TakesExactlyThirtyTwoUpperCaseDigits) {
    // Only exactly 32 upper-case hex digits convert; a wrong length, lower case, braces or dashes
    // give the empty string. 32 zeros give 22 'A', since 'A' codes six zero bits.
    const std::pair<std::string, std::string> cases[] = {
        {"000102030405060708090A0B0C0D0E0F", "AAECAwQFBgcICQoLDA0ODw"},
        {std::string(32, '0'), std::string(22, 'A')},
        {std::string(31, '0'), ""},
        {std::string(33, '0'), ""},
        {"000102030405060708090a0b0c0d0e0f", ""},
        {"{00010203-0405-0607-0809-0A0B0C}", ""},
        {"", ""},
    };
    for (const auto& [guid, id] : cases) EXPECT_EQ(RecordIdFromGuid(guid), id) << guid;
}

TEST(NewGuidDigits, IsARandomVersionFourGuid) {
    const auto a = NewGuidDigits(), b = NewGuidDigits();
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Index 12 is the version nibble, 4 for random GUIDs, and index 16 is the variant nibble, 8 to
    // B for the standard variant.
    EXPECT_EQ(a[12], '4');
    EXPECT_NE(std::string("89AB").find(a[16]), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(PasswordMask, FitsOnlyItsPassword) {
    const auto mask = NewPasswordMask("hunter2");
    const auto again = NewPasswordMask("hunter2");
    ASSERT_EQ(mask.size(), 22u);
    EXPECT_NE(mask, again);  // fresh random halves
    EXPECT_TRUE(CheckPasswordMask("hunter2", mask));
    EXPECT_TRUE(CheckPasswordMask("hunter2", again));
    EXPECT_FALSE(CheckPasswordMask("hunter3", mask));
    EXPECT_FALSE(CheckPasswordMask("", mask));
    // A mask one character short or long must fail rather than be trimmed or padded.
    EXPECT_FALSE(CheckPasswordMask("hunter2", mask.substr(0, 21)));
    EXPECT_FALSE(CheckPasswordMask("hunter2", mask + "A"));

    // The plain block is R followed by R again, sealed with cipher type 0.
    const auto sealed = Base64UrlDecode(mask);
    uint8_t plain[16];
    int32_t length = 0;
    // The 22 characters decode to 16 bytes, opened here with the password itself as the key.
    ASSERT_TRUE(RecordCipher(sealed.data(), 16, plain, &length, "hunter2", false, kCipherKeys));
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::string(plain, plain + 8), std::string(plain + 8, plain + 16));
}

TEST(PasswordMask, EmptyMeansNoPassword) {
    EXPECT_EQ(NewPasswordMask(""), "");
    EXPECT_TRUE(CheckPasswordMask("", ""));
    // An empty mask accepts any password, while a mask of 22 '!' characters accepts none.
    EXPECT_TRUE(CheckPasswordMask("anything", ""));
    EXPECT_FALSE(CheckPasswordMask("anything", "!!!!!!!!!!!!!!!!!!!!!!"));
}

TEST(RecordDigest, WorkedValues) {
    // These fixed values detect any change to the hashing or to the encoding.
    EXPECT_EQ(Md5Base64Url("abc0"), "V3Vxvk3p3M6FoEG6BBDynw");
    EXPECT_EQ(Md5Base64Url("2"), "yB5yjZ1ML2NvBn-JzBSGLA");
    EXPECT_EQ(Md5Base64Url("3"), "7MvIfktc4v4oMI_Z8qe68w");
    EXPECT_EQ(RecordDigest("abc", "", ""), "M75jypUKwzK6LexifdZ3_Q");
    EXPECT_EQ(RecordDigest("", "", ""), "fVfc-VxTYrS7Wc3X16UJ_g");
}

TEST(RecordDigest, LoginAndPasswordArePositional) {
    EXPECT_NE(RecordDigest("doc", "alice", "s3cret"), RecordDigest("doc", "s3cret", "alice"));
    EXPECT_NE(RecordDigest("doc", "alice", "s3cret"), RecordDigest("doc2", "alice", "s3cret"));
    // The text is read to its first zero byte, so "abc\0tail" digests like "abc".
    EXPECT_EQ(RecordDigest(std::string("abc\0tail", 8), "", ""), "M75jypUKwzK6LexifdZ3_Q");
}

}  // namespace
}  // namespace qv
