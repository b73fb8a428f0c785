// The one block cipher of the codec: AES-256-CBC under a key derived from a
// password and a salt chosen by cipher type, a length suffix instead of padding.
// Deterministic and without integrity check by design: stored data depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

using CipherType = unsigned;

inline constexpr CipherType kCipherKeys = 0;        // password verifiers, wrapped collection key
inline constexpr CipherType kCipherLongFields = 1;  // long record fields

// Enciphering needs AesPaddedLength(n) + 4 bytes of zero-filled output, deciphering n.
bool RecordCipher(const uint8_t* input, int32_t n, uint8_t* output, int32_t* outLength, std::string_view password,
                  bool encrypt, CipherType cipherType);

int32_t AesPaddedLength(int32_t n);
int32_t AesPlainLength(const uint8_t* sealed, int32_t m);

// A key length of 0 selects the built-in key.
bool Rc4Transform(uint8_t* bytes, int32_t n, const uint8_t* key, int32_t keyLength);

void Md5Bytes(const void* bytes, size_t length, uint8_t digest[16]);
std::string Md5Base64Url(const void* bytes, size_t length);
inline std::string Md5Base64Url(std::string_view text) { return Md5Base64Url(text.data(), text.size()); }

}  // namespace qv
