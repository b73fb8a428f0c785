/*
 * Makes random version-4 GUIDs as 32 hex digits and turns them into record ids. It also makes and
 * checks password masks with the record cipher, and hashes a document, login and password into one
 * record digest. A mask is an 8-byte random value written twice and sealed under the password;
 * checking unseals it and compares the two halves.
 */
#include "codec/Identifiers.h"

#include <sys/random.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/ByteEncodings.h"
#include "codec/RandomBytes.h"
#include "codec/RecordCipher.h"
#include "codec/Text.h"

namespace qv {

namespace {

constexpr size_t kWorkArea = 128;

std::string WithSuffix(std::string_view text, char suffix) {
    std::string out;
    out.reserve(text.size() + 1);
    out.append(UntilFirstZero(text)).push_back(suffix);
    return out;
}

}  // namespace

std::string NewGuidDigits() {
    uint8_t guid[16] = {};
    // The kernel source is cheap enough for bulk imports that make one identifier per row.
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop gathers the rest; any failure
    // falls back to RandomBytes for all 16 bytes.
    while (got < sizeof guid) {
        const ssize_t r = getrandom(guid + got, sizeof guid - got, 0);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    if (got < sizeof guid) RandomBytes(guid, sizeof guid);
    guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return HexEncode(guid, sizeof guid);
}

std::string RecordIdFromGuid(std::string_view text) {
    text = UntilFirstZero(text);
    if (text.size() != 32) return {};
    return HexToBase64Url(text);
}

std::string NewPasswordMask(std::string_view password) {
    password = UntilFirstZero(password);
    if (password.empty()) return {};
    uint8_t work[kWorkArea] = {};
    RandomBytes(work, 8);
    // Bytes 8 to 15 copy bytes 0 to 7, so the right password is recognised by the two halves
    // agreeing after unsealing.
    std::memcpy(work + 8, work, 8);
    int32_t length = 0;
    if (!RecordCipher(work, 16, work + 16, &length, password, true, kCipherKeys)) return {};
    return Base64UrlEncode(work + 16, static_cast<uint32_t>(length));
}

bool CheckPasswordMask(std::string_view password, std::string_view mask) {
    password = UntilFirstZero(password);
    mask = UntilFirstZero(mask);
    // An empty mask matches any password, while a set mask never matches an empty password.
    if (mask.empty()) return true;
    if (password.empty()) return false;
    if (mask.size() != kIdLength) return false;
    uint8_t work[kWorkArea] = {};
    const auto decoded = Base64UrlDecode(mask);
    // At most the first 16 bytes of the work area are filled; shorter input leaves zeros after it.
    if (!decoded.empty()) std::memcpy(work, decoded.data(), decoded.size() < 16 ? decoded.size() : 16);
    int32_t length = 0;
    if (!RecordCipher(work, 16, work + 16, &length, password, false, kCipherKeys)) return false;
    // The unsealed bytes land at offset 16, so bytes 16 to 23 must equal bytes 24 to 31.
    return std::memcmp(work + 16, work + 24, 8) == 0;
}

std::string RecordDigest(std::string_view document, std::string_view login, std::string_view password) {
    std::string joined;
    joined.reserve(3 * kIdLength);
    // Each part gets its own suffix character before hashing, so equal texts in different fields
    // give different digests. The three digests joined together are then hashed once more.
    joined += Md5Base64Url(WithSuffix(document, '0'));
    joined += Md5Base64Url(WithSuffix(login, '2'));
    joined += Md5Base64Url(WithSuffix(password, '3'));
    return Md5Base64Url(joined);
}

}  // namespace qv
