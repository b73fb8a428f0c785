/*
 * RecordCipher takes the per-thread key from DeriveKey under the cache slot's lock, loads it into
 * an AES context, and releases the lock before the CBC pass, so a wipe from another thread waits
 * only for the key setup. Sealing zero-fills to whole blocks and appends the plain length when it
 * padded; opening reads that length back through AesPlainLength. DeriveKey builds the IV and both
 * key halves from MD5, passing one half through Rc4Transform.
 */
#include "codec/RecordCipher.h"

#include <mbedtls/aes.h>
#include <mbedtls/md5.h>
#include <mbedtls/version.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "BuildSettings.h"
#include "codec/ByteEncodings.h"
#include "codec/KeyCaches.h"
#include "codec/Text.h"

namespace qv {

namespace {

static_assert(sizeof(settings::kSaltText) == 34, "the salt text has 33 characters");
static_assert(sizeof(settings::kRc4Key) == 19, "the RC4 key has 18 characters");

// Types 0 to 3 take 8-byte slices at offsets 0, 9, 17 and 25; type 4 takes bytes 21 to 28,
// overlapping types 2 and 3; any other type uses all 33 bytes.
std::string_view SaltFor(CipherType type) {
    const std::string_view salt(settings::kSaltText);
    switch (type) {
        case 0:
            return salt.substr(0, 8);
        case 1:
            return salt.substr(9, 8);
        case 2:
            return salt.substr(17, 8);
        case 3:
            return salt.substr(25, 8);
        case 4:
            return salt.substr(21, 8);
        default:
            return salt;
    }
}

// The length suffix is stored low byte first: 20 becomes 14 00 00 00.
void WriteLittleEndian32(uint8_t* out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

int32_t ReadLittleEndian32(const uint8_t* in) {
    const uint32_t v = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
    return static_cast<int32_t>(v);
}

// The AES key and IV of a password and cipher type. A bulk operation seals every long field under the
// same key, so the last derivation is kept per thread (and wiped when another replaces it).
struct DerivedKey {
    std::string password;
    CipherType type = 0;
    bool known = false;
    uint8_t iv[16] = {};
    // Bytes 16-31 hold MD5(password + salt); bytes 0-15 hold the same digest passed through
    // Rc4Transform with the built-in key.
    uint8_t key[32] = {};
    void Forget() {
        std::fill(password.begin(), password.end(), '\0');
        password.clear();
        std::memset(key, 0, sizeof key);
        known = false;
    }
    KeyCacheSlot slot{[this] { Forget(); }};  // last: it goes first, forgetting the key
};

thread_local DerivedKey t_derived;

// Called under t_derived's lock.
const DerivedKey& DeriveKey(std::string_view password, CipherType cipherType) {
    DerivedKey& derived = t_derived;
    // A hit needs the same password and cipher type; a wipe clears known, which forces a fresh
    // derivation.
    if (derived.known && derived.type == cipherType && derived.password == password) return derived;
    derived.Forget();
    const std::string_view salt = SaltFor(cipherType);
    Md5Bytes(salt.data(), salt.size(), derived.iv);
    {
        std::string keyed;
        keyed.reserve(password.size() + salt.size());
        keyed.append(password).append(salt);
        Md5Bytes(keyed.data(), keyed.size(), derived.key + 16);
        // The concatenation holds the password, so it is zeroed before the string frees it.
        std::fill(keyed.begin(), keyed.end(), '\0');
    }
    std::memcpy(derived.key, derived.key + 16, 16);
    Rc4Transform(derived.key, 16, nullptr, 0);
    derived.password.assign(password);
    derived.type = cipherType;
    derived.known = true;
    return derived;
}

struct AesContext {
    mbedtls_aes_context ctx;
    AesContext() { mbedtls_aes_init(&ctx); }
    ~AesContext() { mbedtls_aes_free(&ctx); }
    AesContext(const AesContext&) = delete;
    AesContext& operator=(const AesContext&) = delete;
};

}  // namespace

bool ThreadHoldsDerivedKey(std::string_view password) {
    std::lock_guard lock(t_derived.slot.Lock());
    return t_derived.known && (password.empty() || t_derived.password == password);
}

void Md5Bytes(const void* bytes, size_t length, uint8_t digest[16]) {
    static const uint8_t kNothing = 0;
    const auto* in = bytes != nullptr ? static_cast<const unsigned char*>(bytes) : &kNothing;
    if (bytes == nullptr) length = 0;
#if MBEDTLS_VERSION_MAJOR >= 3
    mbedtls_md5(in, length, digest);
#else
    mbedtls_md5_ret(in, length, digest);
#endif
}

std::string Md5Base64Url(const void* bytes, size_t length) {
    uint8_t digest[16] = {};
    Md5Bytes(bytes, length, digest);
    return Base64UrlEncode(digest, sizeof digest);
}

// Rounds up to a multiple of 16: 20 gives 32, 45 gives 48, and 32 stays 32.
int32_t AesPaddedLength(int32_t n) {
    const int32_t rest = n % 16;  // negative for negative n
    if (rest == 0) return n;
    if (rest < 0) return n - rest;                               // -45 gives -32, -1..-15 give 0
    if (n > std::numeric_limits<int32_t>::max() - 16) return n;  // no multiple of 16 above fits
    return n + (16 - rest);
}

int32_t AesPlainLength(const uint8_t* sealed, int32_t m) {
    // A multiple of 16 carried no suffix, so all of it is plain text.
    if (m % 16 == 0) return m;
    // A suffix needs four bytes after at least one more; shorter odd lengths give 0, which
    // RecordCipher treats as failure.
    if (m < 5 || sealed == nullptr) return 0;
    // Otherwise the last four bytes hold the plain length, capped at the whole deciphered blocks:
    // 36 sealed bytes give 32 deciphered, and a stored 20 yields 20.
    const int32_t stored = ReadLittleEndian32(sealed + m - 4);
    const int32_t deciphered = m - m % 16;
    return stored > deciphered ? deciphered : stored;
}

bool Rc4Transform(uint8_t* bytes, int32_t n, const uint8_t* key, int32_t keyLength) {
    if (bytes == nullptr || n <= 0) return false;
    if (keyLength == 0 || key == nullptr || keyLength < 0) {
        key = reinterpret_cast<const uint8_t*>(settings::kRc4Key);
        keyLength = static_cast<int32_t>(sizeof(settings::kRc4Key) - 1);
    }
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + key[i % keyLength]);
        std::swap(s[i], s[j]);
    }
    uint8_t a = 0;
    uint8_t b = 0;
    // Each byte is XORed with the next keystream byte, so a second call with the same key restores
    // the input.
    for (int32_t k = 0; k < n; ++k) {
        a = static_cast<uint8_t>(a + 1);
        b = static_cast<uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        bytes[k] ^= s[static_cast<uint8_t>(s[a] + s[b])];
    }
    return true;
}

bool RecordCipher(const uint8_t* input, int32_t n, uint8_t* output, int32_t* outLength, std::string_view password,
                  bool encrypt, CipherType cipherType) {
    if (input == nullptr || output == nullptr || outLength == nullptr || n <= 0) return false;
    // An empty password, also one that starts with a zero byte, copies the input through
    // unchanged.
    password = UntilFirstZero(password);
    if (password.empty()) {
        std::memmove(output, input, static_cast<size_t>(n));
        *outLength = n;
        return true;
    }
    // Up to 15 fill bytes and the 4-byte suffix must keep the length within int32_t.
    if (encrypt && n > std::numeric_limits<int32_t>::max() - 20) return false;

    *outLength = 0;
    uint8_t iv[16];  // the cipher moves it along
    AesContext aes;
    {
        // The cached key is read under its lock: a wipe from another thread may come at any moment.
        // The AES context keeps what it needs of it.
        std::lock_guard lock(t_derived.slot.Lock());
        const DerivedKey& derived = DeriveKey(password, cipherType);
        std::memcpy(iv, derived.iv, sizeof iv);
        const int set = encrypt ? mbedtls_aes_setkey_enc(&aes.ctx, derived.key, 256)
                                : mbedtls_aes_setkey_dec(&aes.ctx, derived.key, 256);
        if (set != 0) return false;
    }
    if (encrypt) {
        // Example: 20 bytes fill to 32, are sealed, and get the suffix 20, giving 36 bytes.
        const int32_t padded = AesPaddedLength(n);
        std::memmove(output, input, static_cast<size_t>(n));
        // The fill is zero whatever the caller left there, so one input always seals alike.
        std::memset(output + n, 0, static_cast<size_t>(padded - n));
        if (mbedtls_aes_crypt_cbc(&aes.ctx, MBEDTLS_AES_ENCRYPT, static_cast<size_t>(padded), iv, output, output) != 0)
            return false;
        int32_t length = padded;
        // Input that is already whole blocks gets no suffix; AesPlainLength tells the two cases
        // apart by the sealed length alone.
        if (padded > n) {
            WriteLittleEndian32(output + padded, n);
            length += 4;
        }
        *outLength = length;
        return true;
    }

    // What precedes a suffix must be whole blocks: 36 gives 32, while 30 gives 26 and fails.
    const int32_t cipherLength = n % 16 == 0 ? n : n - 4;
    if (cipherLength % 16 != 0) return false;
    if (cipherLength > 0) {
        if (mbedtls_aes_crypt_cbc(&aes.ctx, MBEDTLS_AES_DECRYPT, static_cast<size_t>(cipherLength), iv, input,
                                  output) != 0)
            return false;
    }
    const int32_t plain = AesPlainLength(input, n);
    // A stored length of zero or less fails; the bytes after plain are the deciphered fill.
    if (plain <= 0) return false;
    *outLength = plain;
    return true;
}

}  // namespace qv
