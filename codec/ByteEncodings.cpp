/*
 * Converts byte strings to and from URL-safe Base64 without padding and to and from upper-case
 * hexadecimal, and chains hex decoding into Base64 for identifiers. Base64 decoding uses a table
 * built at compile time from the alphabet. Hex decoding appends to the caller's vector.
 */
#include "codec/ByteEncodings.h"

#include <array>

#include "codec/Text.h"

namespace qv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Every byte maps to -1 except the 64 alphabet characters, which map to their index, so one lookup
// both checks and decodes a character.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecode = MakeDecodeTable();

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is refused on purpose: stored forms are upper case only
}

}  // namespace

std::string Base64UrlEncode(const uint8_t* bytes, uint32_t n) {
    std::string out;
    if (bytes == nullptr || n == 0) return out;
    // The unpadded length is ceil(4n/3): n = 4 gives (16+2)/3 = 6, that is four characters for the
    // first three bytes and two for the last one.
    out.resize((static_cast<size_t>(n) * 4 + 2) / 3);
    char* o = out.data();
    uint32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and two leftover bytes give three; no "=" is ever
    // written.
    const uint32_t rest = n - i;
    if (rest > 0) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        if (rest == 2) *o++ = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::vector<uint8_t> Base64UrlDecode(std::string_view text) {
    size_t len = 0;
    while (len < text.size() && kDecode[static_cast<uint8_t>(text[len])] >= 0) ++len;
    std::vector<uint8_t> out;
    out.reserve(len * 3 / 4);
    const auto* t = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    // Each group of four characters carries 24 bits, which is three bytes.
    for (; i + 4 <= len; i += 4) {
        const uint32_t v = (uint32_t(kDecode[t[i]]) << 18) | (uint32_t(kDecode[t[i + 1]]) << 12) |
                           (uint32_t(kDecode[t[i + 2]]) << 6) | uint32_t(kDecode[t[i + 3]]);
        out.push_back(static_cast<uint8_t>(v >> 16));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    const size_t rest = len - i;
    // A single trailing character carries only 6 bits, less than a byte, so it is dropped. Two
    // trailing characters give one byte and three give two.
    if (rest >= 2) {
        uint32_t v = (uint32_t(kDecode[t[i]]) << 18) | (uint32_t(kDecode[t[i + 1]]) << 12);
        if (rest == 3) v |= uint32_t(kDecode[t[i + 2]]) << 6;
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (rest == 3) out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

std::string HexEncode(const uint8_t* bytes, uint32_t n) {
    std::string out;
    if (bytes == nullptr || n == 0) return out;
    out.resize(static_cast<size_t>(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 15];
    }
    return out;
}

bool HexDecode(std::string_view text, std::vector<uint8_t>& out) {
    // Text after an embedded zero byte is ignored. An odd number of digits is refused before
    // anything is appended.
    text = UntilFirstZero(text);
    if (text.size() % 2 != 0) return false;
    // A failed reserve or push_back is caught here and reported as false.
    try {
        out.reserve(out.size() + text.size() / 2);
        for (size_t i = 0; i < text.size(); i += 2) {
            const int high = HexValue(text[i]);
            const int low = HexValue(text[i + 1]);
            if (high < 0 || low < 0) return false;
            out.push_back(static_cast<uint8_t>(high * 16 + low));
        }
    } catch (...) {
        return false;
    }
    return true;
}

// 32 hex digits give 16 bytes, and 16 bytes give (64+2)/3 = 22 characters. Any bad digit gives an
// empty result.
std::string HexToBase64Url(std::string_view text) {
    std::vector<uint8_t> bytes;
    if (!HexDecode(text, bytes)) return {};
    return Base64UrlEncode(bytes);
}

}  // namespace qv
