/*
 * Tests the field ciphers. ShortFieldCipher XORs each byte with FieldKeyByte of the key and writes
 * upper-case hex, but only for texts of 1 to 999 bytes. LongFieldCipher seals text into base64url,
 * optionally zstd-packed first, and its payload opens with RecordCipher. The decipher paths must
 * leave foreign text alone, stop at a zero byte or a foreign character, and give no text on a
 * mismatched flag, broken text or wrong key.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "codec/ByteEncodings.h"
#include "codec/FieldCiphers.h"
#include "codec/RecordCipher.h"

namespace qv {
namespace {

// 43 characters, the length DeriveRecordKey returns.
const std::string kKey = "Yj3kP0_record-key-of-forty-three-characters";

std::string Repeat(std::string_view unit, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

TEST(ShortFieldCipher, EnciphersOneToNineHundredNinetyNineBytes) {
    const std::string chinese = "\xE4\xB8\xAD";  // three UTF-8 bytes
    struct Case {
        std::string text;
        bool enciphered;
    };
    // The limit counts bytes: 333 three-byte characters make 999 bytes and are enciphered, while
    // 334 make 1002 and pass through.
    const Case cases[] = {
        {"a", true},
        {std::string(999, 'x'), true},
        {std::string(1000, 'x'), false},
        {Repeat(chinese, 333), true},
        {Repeat(chinese, 334), false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto stored = ShortFieldCipher(c.text, kKey, true);
        if (!c.enciphered) {
            EXPECT_EQ(stored, c.text) << c.text.size();
            continue;
        }
        // Each byte becomes two hex digits.
        ASSERT_EQ(stored.size(), 2 * c.text.size());
        EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(ShortFieldCipher(stored, kKey, false), c.text);
    }
}

TEST(ShortFieldCipher, IsPerByteXorWithTheKeyByte) {
    const uint8_t k = FieldKeyByte(kKey);
    const uint8_t expected[] = {static_cast<uint8_t>('A' ^ k), static_cast<uint8_t>('b' ^ k)};
    // Worked: 'A' is 0x41, so the first two digits are the hex form of 0x41 ^ k.
    EXPECT_EQ(ShortFieldCipher("Ab", kKey, true), HexEncode(expected, 2));
    EXPECT_EQ(ShortFieldCipher("Ab", kKey, true), ShortFieldCipher("Ab", kKey, true));
    // Under the empty key the byte still comes from the field-key text.
    EXPECT_EQ(ShortFieldCipher("Ab", "", true).size(), 4u);
    EXPECT_EQ(ShortFieldCipher(ShortFieldCipher("Ab", "", true), "", false), "Ab");
}

TEST(ShortFieldCipher, DifferentKeysUsuallyGiveDifferentForms) {
    int differing = 0;
    // The key byte can take only 256 values, so two keys may share it; the test therefore asks for
    // at least six of the eight to differ, not all.
    for (int i = 0; i < 8; ++i)
        differing += ShortFieldCipher("title", kKey, true) != ShortFieldCipher("title", kKey + char('a' + i), true);
    EXPECT_GE(differing, 6);
}

TEST(ShortFieldCipher, DecipherLeavesForeignTextUnchanged) {
    // Lower-case hex, an odd length, empty text, non-hex digits, 2048 digits (1024 bytes, over the
    // 999 limit) and plain words.
    const std::string cases[] = {"ab", "ABC", "", "GG", std::string(2048, 'A'), "Plain title"};
    for (const auto& text : cases) EXPECT_EQ(ShortFieldCipher(text, kKey, false), text) << text.substr(0, 10);
}

TEST(ShortFieldCipher, DecipherStopsAtAZeroByte) {
    const uint8_t k = FieldKeyByte(kKey);
    const uint8_t mixed[] = {static_cast<uint8_t>('h' ^ k), static_cast<uint8_t>(0 ^ k), static_cast<uint8_t>('x' ^ k)};
    // The deciphered bytes are 'h', 0 and 'x'; the output ends at the zero, giving "h".
    EXPECT_EQ(ShortFieldCipher(HexEncode(mixed, 3), kKey, false), "h");
}

TEST(LongFieldCipher, RoundTripsWithAndWithoutCompression) {
    const std::string texts[] = {"x", "fifteen bytes!!", std::string(16, 'p'), "\xF0\x9F\x94\x91 key",
                                 Repeat("line of a longer document\n", 4000)};
    for (const bool compress : {false, true}) {
        for (const auto& text : texts) {
            const auto stored = LongFieldCipher(text, kKey, true, compress);
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                      std::string::npos);
            // Sealing the same input twice gives the same form, so sealing is deterministic for a
            // given key.
            EXPECT_EQ(LongFieldCipher(stored, kKey, true, compress), LongFieldCipher(stored, kKey, true, compress));
            EXPECT_EQ(LongFieldCipher(stored, kKey, false, compress), text);
        }
    }
}

TEST(LongFieldCipher, UncompressedSizes) {
    // 22 characters decode to 16 bytes and 48 decode to 36, so going from 15 to 16 bytes of text
    // adds 20 sealed bytes.
    EXPECT_EQ(LongFieldCipher(std::string(15, 'a'), kKey, true, false).size(), 22u);
    EXPECT_EQ(LongFieldCipher(std::string(16, 'a'), kKey, true, false).size(), 48u);
}

TEST(LongFieldCipher, EmptyKeyOrTextPassThrough) {
    const std::string sealed = LongFieldCipher("secret", kKey, true, true);
    for (const bool encrypt : {true, false}) {
        EXPECT_EQ(LongFieldCipher("plain text", "", encrypt, true), "plain text");
        // With an empty key nothing is sealed or opened in either direction, and empty text gives
        // empty text.
        EXPECT_EQ(LongFieldCipher(sealed, "", encrypt, false), sealed);
        EXPECT_EQ(LongFieldCipher("", kKey, encrypt, true), "");
    }
}

TEST(LongFieldCipher, MismatchedFlagOrBrokenTextGivesNoText) {
    const std::string compressed = LongFieldCipher("document body", kKey, true, true);
    const std::string plain = LongFieldCipher("document body", kKey, true, false);
    // The packed payload opened without unpacking gives something other than the text, not
    // necessarily empty.
    EXPECT_NE(LongFieldCipher(compressed, kKey, false, false), "document body");
    EXPECT_EQ(LongFieldCipher(plain, kKey, false, true), "");
    // A leading '!' stops base64url decoding at once, leaving nothing to open.
    EXPECT_EQ(LongFieldCipher("!" + plain, kKey, false, false), "");
    // Five characters decode to only 3 bytes, too few to open.
    EXPECT_EQ(LongFieldCipher(plain.substr(0, 5), kKey, false, false), "");
    // Decoding stops at the first foreign character: what is before it must still be whole.
    EXPECT_EQ(LongFieldCipher(plain + "=garbage", kKey, false, false), "document body");
    EXPECT_EQ(LongFieldCipher(compressed, kKey + "x", false, true), "");
}

// The payload of a compressed long field is a standard zstd frame of the text and its zero byte.
TEST(LongFieldCipher, CompressedPayloadIsAZstdFrameWithContentSize) {
    const std::string text = Repeat("compressible document text ", 200);
    const auto sealed = Base64UrlDecode(LongFieldCipher(text, kKey, true, true));
    // The 20 spare bytes give RecordCipher room beyond the sealed size.
    std::vector<uint8_t> payload(sealed.size() + 20);
    int32_t length = 0;
    ASSERT_TRUE(RecordCipher(sealed.data(), static_cast<int32_t>(sealed.size()), payload.data(), &length, kKey, false,
                             kCipherLongFields));
    payload.resize(static_cast<size_t>(length));
    // The content size counts the trailing zero byte, so it is text.size() + 1.
    ASSERT_EQ(ZSTD_getFrameContentSize(payload.data(), payload.size()), text.size() + 1);
    // The frame fills the payload exactly, with no bytes after it.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(payload.data(), payload.size()), payload.size());
    std::string unpacked(text.size() + 1, '?');
    ASSERT_EQ(ZSTD_decompress(unpacked.data(), unpacked.size(), payload.data(), payload.size()), text.size() + 1);
    EXPECT_EQ(unpacked, text + '\0');
}

TEST(SealLongField, IsBase64OfTheSealedBytes) {
    const uint8_t bytes[] = {1, 2, 3};
    const auto sealed = Base64UrlDecode(SealLongField(bytes, 3, kKey));
    // Three bytes seal to 20 bytes with 3 at offset 16; sealing zero bytes gives the empty string.
    ASSERT_EQ(sealed.size(), 20u);
    EXPECT_EQ(sealed[16], 3);
    EXPECT_EQ(SealLongField(bytes, 0, kKey), "");
}

}  // namespace
}  // namespace qv
