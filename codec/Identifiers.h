// Three 22-character stored forms: record identifiers, password verifiers and
// record digests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The length of each of the three forms.
inline constexpr std::size_t kIdLength = 22;

// 32 upper-case hexadecimal digits of a new random (version 4) GUID, in RFC 4122 byte order.
std::string NewGuidDigits();

std::string RecordIdFromGuid(std::string_view text);

// Empty for an empty password: the record is then not locked.
std::string NewPasswordMask(std::string_view password);
// An empty mask fits every password.
bool CheckPasswordMask(std::string_view password, std::string_view mask);

// The link and the title do not enter the digest.
std::string RecordDigest(std::string_view document, std::string_view login, std::string_view password);

}  // namespace qv
