/*
 * Makes and unwraps the session key. 32 random bytes are sealed with the record cipher under a
 * password made of a build-time text followed by a given text, then kept as (128+2)/3 = 43 Base64
 * characters. Unwrapping reverses these steps and returns the 32 plain bytes, also as Base64.
 */
#include "codec/CollectionKey.h"

#include <cstdint>
#include <cstring>

#include "BuildSettings.h"
#include "codec/ByteEncodings.h"
#include "codec/RandomBytes.h"
#include "codec/RecordCipher.h"
#include "codec/Text.h"

namespace qv {

namespace {

// All the sealing happens in one 128-byte stack area: the plain key sits at its start and the
// sealed form goes after it.
constexpr size_t kWorkArea = 128;
constexpr size_t kKeyBytes = 32;
constexpr size_t kSessionKeyLength = 43;

}  // namespace

std::string SessionKeyPassword(std::string_view text) {
    std::string password(settings::kWrapText1);
    password.append(UntilFirstZero(text));
    return password;
}

std::string WrapRandomKey(std::string_view text) {
    const std::string password = SessionKeyPassword(text);
    uint8_t work[kWorkArea] = {};
    // A key of unseeded zero bytes would be the same in every collection: better none.
    if (!TryRandomBytes(work, kKeyBytes)) return {};
    int32_t length = 0;
    if (!RecordCipher(work, kKeyBytes, work + kKeyBytes, &length, password, true, kCipherKeys)) return {};
    // The sealed form must be exactly as long as the key, or the stored text would not come to 43
    // characters.
    if (length != static_cast<int32_t>(kKeyBytes)) return {};
    return Base64UrlEncode(work + kKeyBytes, kKeyBytes);
}

std::string NewSessionKey() { return WrapRandomKey(settings::kWrapText2); }

std::string UnwrapSessionKey(std::string_view session) {
    session = UntilFirstZero(session);
    if (session.size() != kSessionKeyLength) return {};
    const auto wrapped = Base64UrlDecode(session);
    // The bound keeps the decoded input no longer than the work area that receives the unwrapped
    // output.
    if (wrapped.empty() || wrapped.size() > kWorkArea) return {};
    const std::string password = SessionKeyPassword(settings::kWrapText2);
    uint8_t work[kWorkArea] = {};
    int32_t length = 0;
    if (!RecordCipher(wrapped.data(), static_cast<int32_t>(wrapped.size()), work, &length, password, false,
                      kCipherKeys))
        return {};
    if (length != static_cast<int32_t>(kKeyBytes)) return {};
    return Base64UrlEncode(work, kKeyBytes);
}

}  // namespace qv
