/*
 * Produces the stored forms of record fields. Short fields XOR each byte with one byte derived by
 * MD5 from the key and a fixed text, kept per thread, and are written as hex. Long fields get a
 * zero terminator, are optionally zstd-packed, then sealed with the record cipher and written as
 * Base64. Deciphering a long field reverses these steps and cuts the text at the first zero byte.
 * Failures give an empty string, while short texts outside the limits pass through unchanged.
 */
#include "codec/FieldCiphers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "BuildSettings.h"
#include "codec/ByteEncodings.h"
#include "codec/Compression.h"
#include "codec/KeyCaches.h"
#include "codec/RecordCipher.h"
#include "codec/Text.h"

namespace qv {

namespace {

// The XOR stack buffer holds 1000 bytes, so only texts up to 999 bytes are enciphered. The
// decipher limit applies to the hex form, which is twice the byte count.
constexpr size_t kShortEncipherLimit = 1000;
constexpr size_t kShortDecipherLimit = 2048;
constexpr size_t kSpareBytes = 20;  // room for the fill to 16 and the 4-byte length suffix

// The field-key text is the first ten characters of the salt text.
constexpr std::string_view kFieldKeyText = std::string_view(settings::kSaltText).substr(0, 10);

// Stops at the first zero byte, which for deciphered text is the terminator that Encipher added;
// any fill bytes after it are dropped.
std::string UntilZeroByte(const uint8_t* bytes, size_t n) {
    const void* zero = std::memchr(bytes, 0, n);
    const size_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - bytes : n;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Value-initialised, so spare bytes the cipher does not write stay zero. With nothrow, a failed
// allocation gives a null pointer that callers turn into an empty result.
std::unique_ptr<uint8_t[]> ZeroedBuffer(size_t n) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
}

std::string Encipher(std::string_view text, std::string_view key, bool compress) {
    // std::string keeps a zero byte after its last one: that is the payload's terminator.
    const std::string plain(text);
    const auto* payload = reinterpret_cast<const uint8_t*>(plain.c_str());
    // Includes that terminator, so "abc" seals 4 bytes.
    const size_t payloadLength = plain.size() + 1;
    if (!compress) return SealLongField(payload, payloadLength, key);
    // ZstdPack takes an int32_t length, so larger payloads are refused here.
    if (payloadLength > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return {};
    const auto packed = ZstdPack(payload, static_cast<int32_t>(payloadLength));
    if (packed.empty()) return {};
    return SealLongField(packed.data(), packed.size(), key);
}

std::string Decipher(std::string_view text, std::string_view key, bool compress) {
    const auto sealed = Base64UrlDecode(text);
    if (sealed.empty() || sealed.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return {};
    const auto buffer = ZeroedBuffer(sealed.size() + kSpareBytes);
    if (!buffer) return {};
    int32_t plainLength = 0;
    if (!RecordCipher(sealed.data(), static_cast<int32_t>(sealed.size()), buffer.get(), &plainLength, key, false,
                      kCipherLongFields))
        return {};
    // Without compression, the deciphered bytes are the text plus its terminator; with
    // compression, they are a zstd frame whose content ends in the terminator.
    if (!compress) return UntilZeroByte(buffer.get(), static_cast<size_t>(plainLength));
    const auto unpacked = ZstdUnpack(buffer.get(), static_cast<uint32_t>(plainLength));
    if (unpacked.empty()) return {};
    return UntilZeroByte(unpacked.data(), unpacked.size());
}

}  // namespace

namespace {

// A bulk operation asks for the same key's byte for every field: the last one is kept per thread.
struct FieldKeyCache {
    // key is the last key whose byte was worked out, and known says that byte belongs to it.
    std::string key;
    uint8_t byte = 0;
    bool known = false;
    void Forget() {
        std::fill(key.begin(), key.end(), '\0');
        key.clear();
        byte = 0;
        known = false;
    }
    KeyCacheSlot slot{[this] { Forget(); }};  // last: it goes first, forgetting the key
};

thread_local FieldKeyCache t_fieldKey;

}  // namespace

bool ThreadHoldsFieldKey(std::string_view key) {
    std::lock_guard lock(t_fieldKey.slot.Lock());
    // An empty key asks only whether any key is held at all.
    return t_fieldKey.known && (key.empty() || t_fieldKey.key == key);
}

uint8_t FieldKeyByte(std::string_view key) {
    key = UntilFirstZero(key);
    FieldKeyCache& cache = t_fieldKey;
    // A wipe from another thread may come at any moment.
    std::lock_guard lock(cache.slot.Lock());
    if (cache.known && key == cache.key) return cache.byte;
    // Forgetting first wipes the old key before the new one is stored.
    cache.Forget();
    std::string keyed;
    keyed.reserve(key.size() + kFieldKeyText.size());
    keyed.append(key).append(kFieldKeyText);
    uint8_t digest[16] = {};
    // Key "k" is hashed as "k" followed by the first ten characters of the salt text; the digest
    // byte at index 6 becomes the XOR byte.
    Md5Bytes(keyed.data(), keyed.size(), digest);
    // The joined copy that holds the key is overwritten before it is released.
    std::fill(keyed.begin(), keyed.end(), '\0');
    cache.key.assign(key);
    cache.byte = digest[6];
    cache.known = true;
    return digest[6];
}

std::string ShortFieldCipher(std::string_view text, std::string_view key, bool encrypt) {
    text = UntilFirstZero(text);
    const size_t n = text.size();
    if (encrypt) {
        // Empty texts and texts of 1000 bytes or more come back as they were given.
        if (n == 0 || n >= kShortEncipherLimit) return std::string(text);
        const uint8_t k = FieldKeyByte(key);
        uint8_t mixed[kShortEncipherLimit];
        for (size_t i = 0; i < n; ++i) mixed[i] = static_cast<uint8_t>(text[i]) ^ k;
        // Each byte gives two hex digits, so a 3-byte text becomes 6 digits.
        return HexEncode(mixed, static_cast<uint32_t>(n));
    }
    if (n == 0 || n >= kShortDecipherLimit) return std::string(text);
    std::vector<uint8_t> bytes;
    // Text that is not valid upper-case hex is taken to be a stored plain value and returned
    // unchanged.
    if (!HexDecode(text, bytes) || bytes.empty()) return std::string(text);
    const uint8_t k = FieldKeyByte(key);
    for (auto& b : bytes) b ^= k;
    // A byte that XORs to zero ends the text.
    return UntilZeroByte(bytes.data(), bytes.size());
}

std::string SealLongField(const uint8_t* bytes, size_t length, std::string_view key) {
    // Keeps length plus the spare bytes within int32_t range for RecordCipher.
    if (bytes == nullptr || length == 0 || length > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 32)
        return {};
    try {
        const auto buffer = ZeroedBuffer(length + kSpareBytes);
        if (!buffer) return {};
        int32_t sealedLength = 0;
        if (!RecordCipher(bytes, static_cast<int32_t>(length), buffer.get(), &sealedLength, key, true,
                          kCipherLongFields))
            return {};
        return Base64UrlEncode(buffer.get(), static_cast<uint32_t>(sealedLength));
    } catch (...) {
        return {};
    }
}

std::string LongFieldCipher(std::string_view text, std::string_view key, bool encrypt, bool compress) {
    text = UntilFirstZero(text);
    key = UntilFirstZero(key);
    try {
        // With no key, the text is returned as it is both ways; with a key, an empty text gives an
        // empty result.
        if (key.empty()) return std::string(text);
        if (text.empty()) return {};
        return encrypt ? Encipher(text, key, compress) : Decipher(text, key, compress);
    } catch (...) {
        return {};
    }
}

}  // namespace qv
