// Stored forms of record fields. Short fields (listed, searched, matched with
// LIKE) are deterministic per-byte XOR in hexadecimal; long fields are sealed
// with the record cipher and written as URL-safe Base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

uint8_t FieldKeyByte(std::string_view key);

// Texts of 1 to 999 bytes are enciphered; others are stored unchanged.
std::string ShortFieldCipher(std::string_view text, std::string_view key, bool encrypt);

// The compress flag is not recorded in the stored form: pass the same one both ways.
std::string LongFieldCipher(std::string_view text, std::string_view key, bool encrypt, bool compress);

std::string SealLongField(const uint8_t* bytes, size_t length, std::string_view key);

}  // namespace qv
