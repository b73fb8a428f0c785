// An answer's body as UTF-8, by the character set its content type names.
#pragma once

#include <string>

namespace qv {

// Bodies in ISO-8859-1 (or latin1) and windows-1252 are decoded to UTF-8; a byte that windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) becomes U+FFFD. Any other body is taken as UTF-8, as it came.
std::string AnswerBodyAsUtf8(const std::string& contentType, std::string body);

}  // namespace qv
