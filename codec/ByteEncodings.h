// The two printable forms of every stored byte string: URL-safe Base64 without
// padding, and upper-case hexadecimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::string Base64UrlEncode(const uint8_t* bytes, uint32_t n);
inline std::string Base64UrlEncode(const std::vector<uint8_t>& bytes) {
    return Base64UrlEncode(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
// Reading stops at the first character outside the alphabet ("=" included).
std::vector<uint8_t> Base64UrlDecode(std::string_view text);

std::string HexEncode(const uint8_t* bytes, uint32_t n);
// Appends to `out`; on false the pairs before the fault stay appended.
bool HexDecode(std::string_view text, std::vector<uint8_t>& out);
// The 32 digits of a GUID give a 22-character identifier; empty on bad input.
std::string HexToBase64Url(std::string_view text);

}  // namespace qv
