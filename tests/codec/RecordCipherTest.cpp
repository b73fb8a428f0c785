/*
 * Tests the record codec: RC4 against known vectors and an independent reference, the AES length
 * helpers, and RecordCipher in both directions. A sealed buffer is AES-CBC over zero-padded data,
 * with a 4-byte stored length added only when padding was added. Seal and Open wrap RecordCipher
 * with an output 20 bytes larger than the input, which is room for one padding block plus the
 * suffix. The layout test rebuilds the key and IV with mbed TLS and deciphers by hand, so a
 * changed key schedule fails there and not only in a round trip.
 */
#include <gtest/gtest.h>
#include <mbedtls/aes.h>
#include <mbedtls/md5.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "BuildSettings.h"
#include "codec/RecordCipher.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

// length starts at -1; if RecordCipher fails without writing it, the resize below empties the
// output instead of using an unset size.
Bytes Seal(const Bytes& plain, std::string_view password, CipherType type) {
    Bytes out(plain.size() + 20, 0);
    int32_t length = -1;
    EXPECT_TRUE(
        RecordCipher(plain.data(), static_cast<int32_t>(plain.size()), out.data(), &length, password, true, type));
    out.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return out;
}

// On failure the output is emptied, so callers compare the flag and the bytes separately.
std::pair<bool, Bytes> Open(const Bytes& sealed, std::string_view password, CipherType type) {
    Bytes out(sealed.size() + 20, 0);
    int32_t length = 0;
    const bool ok =
        RecordCipher(sealed.data(), static_cast<int32_t>(sealed.size()), out.data(), &length, password, false, type);
    out.resize(ok ? static_cast<size_t>(length) : 0);
    return {ok, out};
}

// Gives the bytes i*7+1 truncated to 8 bits (1, 8, 15, 22, …), the same for equal n, which the
// untouched-data check relies on.
Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// Written from the algorithm's textbook form, apart from the codec's.
void ReferenceRc4(uint8_t* data, size_t n, const uint8_t* key, size_t keyLength) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    // Key scheduling cycles the key with i % keyLength, so keyLength must not be zero.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 255;
        std::swap(s[i], s[j]);
    }
    // Each step XORs one keystream byte into data, so one call both enciphers and deciphers.
    for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 255];
    }
}

TEST(Rc4Transform, MatchesPublishedVectors) {
    struct Case {
        std::string key, plain;
        Bytes cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
        {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
        {"Secret",
         "Attack at dawn",
         {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
    };
    for (const auto& c : cases) {
        Bytes data(c.plain.begin(), c.plain.end());
        ASSERT_TRUE(Rc4Transform(data.data(), static_cast<int32_t>(data.size()),
                                 reinterpret_cast<const uint8_t*>(c.key.data()), static_cast<int32_t>(c.key.size())));
        EXPECT_EQ(data, c.cipher) << c.key;
    }
}

TEST(Rc4Transform, DefaultKeyIsTheBuiltInOne) {
    Bytes data = Counting(40), expected = data;
    ReferenceRc4(expected.data(), expected.size(), reinterpret_cast<const uint8_t*>(settings::kRc4Key),
                 std::strlen(settings::kRc4Key));
    // A null key with length 0 selects settings::kRc4Key, which the reference run above uses
    // explicitly.
    ASSERT_TRUE(Rc4Transform(data.data(), 40, nullptr, 0));
    EXPECT_EQ(data, expected);

    Bytes untouched = Counting(4);
    // Zero or negative lengths and a null buffer are refused, and the data must stay as it was.
    EXPECT_FALSE(Rc4Transform(untouched.data(), 0, nullptr, 0));
    EXPECT_FALSE(Rc4Transform(untouched.data(), -1, nullptr, 0));
    EXPECT_FALSE(Rc4Transform(nullptr, 4, nullptr, 0));
    EXPECT_EQ(untouched, Counting(4));
}

TEST(AesLengths, PaddedAndPlain) {
    // Rounding up gives 32 for 17 and 112 for 100. INT32_MAX - 15 is already a multiple of 16, so
    // rounding at the top of the range must not overflow.
    const std::pair<int32_t, int32_t> padded[] = {{1, 16},
                                                  {15, 16},
                                                  {16, 16},
                                                  {17, 32},
                                                  {100, 112},
                                                  {0, 0},
                                                  // Below zero too, the next multiple of 16 above n.
                                                  {-1, 0},
                                                  {-15, 0},
                                                  {-16, -16},
                                                  {-17, -16},
                                                  {-45, -32},
                                                  {-48, -48},
                                                  {INT32_MIN, INT32_MIN},
                                                  {INT32_MIN + 1, INT32_MIN + 16},
                                                  {INT32_MAX - 15, INT32_MAX - 15}};
    for (const auto& [n, p] : padded) EXPECT_EQ(AesPaddedLength(n), p) << n;

    // Sixteen cipher bytes followed by a 4-byte stored length. The stored 64 exceeds the 16 bytes
    // that deciphering gives, so it is cut to 16, while a stored 9 is used as is.
    Bytes suffix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0};
    EXPECT_EQ(AesPlainLength(suffix.data(), 20), 16);  // cut to what deciphering produced
    suffix[16] = 9;
    EXPECT_EQ(AesPlainLength(suffix.data(), 20), 9);
    EXPECT_EQ(AesPlainLength(suffix.data(), 16), 16);
    // Four bytes hold no whole block, so even the stored 9 is cut to 0.
    EXPECT_EQ(AesPlainLength(suffix.data(), 4), 0);
}

// The stored layout and key schedule, checked with mbed TLS directly:
// key = RC4(H) || H with H = MD5(password || salt), IV = MD5(salt).
TEST(RecordCipher, SealedBufferIsPlainAesCbcWithLengthSuffix) {
    const std::string password = "pässword";
    const std::string salt = std::string(settings::kSaltText).substr(9, 8);  // cipher type 1
    uint8_t h[16], key[32], iv[16];
    const std::string keyed = password + salt;
    ASSERT_EQ(mbedtls_md5_ret(reinterpret_cast<const uint8_t*>(keyed.data()), keyed.size(), h), 0);
    std::memcpy(key, h, 16);
    ReferenceRc4(key, 16, reinterpret_cast<const uint8_t*>(settings::kRc4Key), std::strlen(settings::kRc4Key));
    std::memcpy(key + 16, h, 16);

    for (const size_t n : {1u, 15u, 16u, 17u, 100u}) {
        const Bytes plain = Counting(n);
        const Bytes sealed = Seal(plain, password, kCipherLongFields);
        const size_t padded = (n + 15) / 16 * 16;
        // A multiple of 16 gets no suffix: 16 seals to 16 bytes, and 17 seals to 32 + 4 = 36.
        ASSERT_EQ(sealed.size(), padded + (padded > n ? 4 : 0)) << n;

        // The IV is recomputed on each pass because mbedtls_aes_crypt_cbc overwrites it with the
        // last cipher block.
        ASSERT_EQ(mbedtls_md5_ret(reinterpret_cast<const uint8_t*>(salt.data()), salt.size(), iv), 0);
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        ASSERT_EQ(mbedtls_aes_setkey_dec(&aes, key, 256), 0);
        Bytes opened(padded);
        ASSERT_EQ(mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, padded, iv, sealed.data(), opened.data()), 0);
        mbedtls_aes_free(&aes);

        EXPECT_EQ(Bytes(opened.begin(), opened.begin() + n), plain) << n;
        // Padding is zero bytes, so without the suffix the plain length could not be told from the
        // deciphered block.
        EXPECT_EQ(Bytes(opened.begin() + n, opened.end()), Bytes(padded - n, 0)) << n;
        if (padded > n) {
            const Bytes suffix = {static_cast<uint8_t>(n), 0, 0, 0};
            EXPECT_EQ(Bytes(sealed.end() - 4, sealed.end()), suffix) << n;
        }
    }
}

TEST(RecordCipher, RoundTripsAtTheSealedLengths) {
    // Pairs of plain and sealed length: 1 pads to 16 plus the 4-byte suffix, giving 20, and 100
    // pads to 112 + 4 = 116.
    const std::pair<size_t, size_t> lengths[] = {{16, 16}, {32, 32}, {1, 20}, {17, 36}, {100, 116}};
    for (const auto& [n, sealedLength] : lengths) {
        const Bytes plain = Counting(n);
        const Bytes sealed = Seal(plain, "pw", kCipherKeys);
        EXPECT_EQ(sealed.size(), sealedLength);
        const auto [ok, opened] = Open(sealed, "pw", kCipherKeys);
        EXPECT_TRUE(ok);
        EXPECT_EQ(opened, plain);
    }
}

TEST(RecordCipher, RefusesMalformedInput) {
    uint8_t in[32] = {1}, out[64] = {};
    int32_t length = 77;
    // The second call also has an empty password, so an empty input is refused before the
    // empty-password copy applies.
    EXPECT_FALSE(RecordCipher(in, 0, out, &length, "pw", true, 0));
    EXPECT_FALSE(RecordCipher(in, 0, out, &length, "", false, 0));
    EXPECT_FALSE(RecordCipher(nullptr, 4, out, &length, "pw", true, 0));
    EXPECT_FALSE(RecordCipher(in, 4, nullptr, &length, "pw", true, 0));
    EXPECT_FALSE(RecordCipher(in, 4, out, nullptr, "pw", true, 0));
    EXPECT_EQ(length, 77);
    // Deciphering needs at least one whole block, optionally followed by the 4-byte suffix; 4, 18,
    // 19 and 21 fit neither shape, while 20 does.
    for (const int32_t n : {4, 18, 19, 21}) EXPECT_FALSE(RecordCipher(in, n, out, &length, "pw", false, 0)) << n;

    // Stored length 0 or negative is refused.
    Bytes sealed(20, 0);
    EXPECT_FALSE(Open(sealed, "pw", 0).first);
    // All four bytes at 0xFF read as -1 as a signed 32-bit value, whatever the byte order.
    sealed[16] = sealed[17] = sealed[18] = sealed[19] = 0xFF;
    EXPECT_FALSE(Open(sealed, "pw", 0).first);
}

TEST(RecordCipher, EmptyPasswordCopiesBothWays) {
    const Bytes plain = Counting(7);
    for (const bool encrypt : {true, false}) {
        Bytes out(7, 0);
        int32_t length = 0;
        // A password whose first byte is NUL counts as empty, and the input is copied with its own
        // length; the 7-byte output leaves no room for padding.
        ASSERT_TRUE(RecordCipher(plain.data(), 7, out.data(), &length, std::string_view("\0pw", 3), encrypt, 1));
        EXPECT_EQ(length, 7);
        EXPECT_EQ(out, plain);
    }
}

TEST(RecordCipher, DeterministicPerTypeAndWholeSaltForUnknownTypes) {
    const Bytes plain = Counting(16);
    // The IV comes from the salt, so equal inputs always seal to equal bytes.
    EXPECT_EQ(Seal(plain, "pw", 0), Seal(plain, "pw", 0));
    EXPECT_NE(Seal(plain, "pw", 0), Seal(plain, "pw", 1));
    // Types 5, 99 and the largest value share one salt, which differs from the salt of each type
    // from 0 to 4.
    const auto whole = Seal(plain, "pw", 5);
    EXPECT_EQ(Seal(plain, "pw", 99), whole);
    EXPECT_EQ(Seal(plain, "pw", std::numeric_limits<CipherType>::max()), whole);
    for (CipherType t : {0u, 1u, 2u, 3u, 4u}) EXPECT_NE(Seal(plain, "pw", t), whole) << t;

    const auto [ok, other] = Open(Seal(plain, "pw", 0), "pw", 1);
    EXPECT_TRUE(ok);
    EXPECT_NE(other, plain);
    EXPECT_NE(Open(Seal(plain, "pw", 0), "wrong", 0).second, plain);
}

TEST(RecordCipher, SealIgnoresWhatTheCallerLeftInTheFill) {
    const Bytes plain = Counting(5);
    Bytes dirty(30, 0xEE);
    int32_t length = 0;
    // The output starts filled with 0xEE, and it must match a zero-filled seal, so RecordCipher
    // writes the padding itself.
    ASSERT_TRUE(RecordCipher(plain.data(), 5, dirty.data(), &length, "pw", true, 1));
    dirty.resize(static_cast<size_t>(length));
    EXPECT_EQ(dirty, Seal(plain, "pw", 1));
}

TEST(Md5, Base64UrlOfKnownDigests) {
    EXPECT_EQ(Md5Base64Url(""), "1B2M2Y8AsgTpgAmY7PhCfg");     // d41d8cd98f00b204e9800998ecf8427e
    EXPECT_EQ(Md5Base64Url("abc"), "kAFQmDzST7DWlj99KOF_cg");  // 900150983cd24fb0d6963f7d28e17f72
    uint8_t digest[16];
    Md5Bytes("abc", 3, digest);
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
}

}  // namespace
}  // namespace qv
