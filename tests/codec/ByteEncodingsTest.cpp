/*
 * Checks the base64url and hex helpers against fixed tables, encoding each case and decoding it
 * back. Base64url output never carries '=' padding, and decoding keeps what came before the first
 * character outside its alphabet. Hex is upper-case only, and HexDecode appends to a buffer that
 * already holds a byte, so each case shows exactly where decoding stops and what it keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/ByteEncodings.h"

namespace qv {
namespace {

// Copies each character of the view as one byte, embedded zero bytes included.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64Url, EncodesWithoutPaddingAtEveryLength) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // Worked case: 0xFB 0xFF split into 6-bit groups 111110, 111111 and 1111 padded to 111100,
    // that is 62, 63 and 60, which give '-', '_' and '8', the two URL-specific characters
    // included.
    const Case cases[] = {
        {"", ""},
        {"A", "QQ"},
        {"AB", "QUI"},
        {"ABC", "QUJD"},
        {"ABCD", "QUJDRA"},
        {"\xfb\xff", "-_8"},
        {"\xff\xff\xff", "____"},
    };
    for (const auto& c : cases) {
        const auto bytes = Bytes(c.plain);
        EXPECT_EQ(Base64UrlEncode(bytes), c.encoded) << c.plain;
        EXPECT_EQ(Base64UrlDecode(c.encoded), bytes) << c.encoded;
    }
    // Without padding, n bytes take ceil(4n/3) characters: 8 bytes give 32/3 rounded up to 11, and
    // 32 bytes give 43.
    for (const auto& [n, chars] : std::vector<std::pair<size_t, size_t>>{{8, 11}, {16, 22}, {20, 27}, {32, 43}}) {
        const std::vector<uint8_t> bytes(n, 0xA5);
        const auto text = Base64UrlEncode(bytes);
        EXPECT_EQ(text.size(), chars);
        EXPECT_EQ(text.find('='), std::string::npos);
        EXPECT_EQ(Base64UrlDecode(text), bytes);
    }
}

TEST(Base64Url, DecodingStopsAtFirstForeignCharacter) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    };
    // Trace of "QR": Q is 16 (010000) and R is 17 (010001). The first eight bits, 01000001, make
    // 0x41, and the leftover 0001 is dropped.
    const Case cases[] = {
        {"QQ", {0x41}},
        {"QQ==", {0x41}},
        {"QUJD+RA", {0x41, 0x42, 0x43}},
        {"QUJD/RA", {0x41, 0x42, 0x43}},
        {"QUJDR", {0x41, 0x42, 0x43}},  // a lone fifth character gives nothing
        {"QUJD RA", {0x41, 0x42, 0x43}},
        {"QUJD\nRA", {0x41, 0x42, 0x43}},
        {std::string("QU\0JD", 5), {0x41}},
        {"QR", {0x41}},  // the unused low bits of the last character are ignored
        {"=QUJD", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64UrlDecode(c.text), c.bytes) << c.text;
}

TEST(Hex, EncodesUpperCase) {
    const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(HexEncode(bytes, 3), "00ABFF");
    EXPECT_EQ(HexEncode(bytes, 0), "");
}

TEST(Hex, DecodeAppendsUntilTheFirstFault) {
    struct Case {
        std::string text;
        bool ok;
        std::vector<uint8_t> appended;
    };
    // An odd length appends nothing, but a bad pair keeps the pairs before it, as "00abff" keeps
    // 0x00.
    const Case cases[] = {
        {"00ABFF", true, {0x00, 0xAB, 0xFF}},
        {"00abff", false, {0x00}},
        {"ABC", false, {}},
        {"", true, {}},
        {"0G", false, {}},
        {"12 3", false, {0x12}},
        {std::string("AB\0CD", 5), true, {0xAB}},  // the text ends at its first zero byte
    };
    for (const auto& c : cases) {
        // The leading 0x99 shows that HexDecode appends to out and leaves earlier content alone.
        std::vector<uint8_t> out = {0x99};
        EXPECT_EQ(HexDecode(c.text, out), c.ok) << c.text;
        std::vector<uint8_t> expected = {0x99};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(out, expected) << c.text;
    }
}

TEST(Hex, ToBase64UrlRefusesAnythingButUpperCaseDigits) {
    // 32 digits give 16 bytes and so 22 characters. One lower-case digit, an odd count or an empty
    // text each give the empty string.
    EXPECT_EQ(HexToBase64Url("000102030405060708090A0B0C0D0E0F"), "AAECAwQFBgcICQoLDA0ODw");
    EXPECT_EQ(HexToBase64Url("000102030405060708090a0B0C0D0E0F"), "");
    EXPECT_EQ(HexToBase64Url("0001020"), "");
    EXPECT_EQ(HexToBase64Url(""), "");
}

}  // namespace
}  // namespace qv
