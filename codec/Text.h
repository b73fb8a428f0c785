// The application's texts are UTF-16; the codec core works on UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

namespace qv {

using Text = std::u16string;

// Unpaired surrogates become U+FFFD; the conversion never fails.
std::string Utf16ToUtf8(std::u16string_view text);
// The same conversion appended to out, and the number of bytes it appends: with that much room
// reserved, out keeps its buffer (nothing of a secret is left in a buffer given up on the way).
void AppendUtf8Of(std::u16string_view text, std::string& out);
std::size_t Utf8LengthOfUtf16(std::u16string_view text);
// Ill-formed sequences become U+FFFD; the text ends at its first zero byte.
Text Utf8ToUtf16(std::string_view bytes);

// True when every byte belongs to a well-formed sequence, so Utf8ToUtf16 would replace nothing; a zero
// byte counts as well-formed.
bool IsWellFormedUtf8(std::string_view bytes);
// The number of UTF-16 code units of well-formed UTF-8 (zero bytes and what follows them included).
std::size_t Utf16LengthOfUtf8(std::string_view bytes);

// Codec texts end at their first zero byte, as the stored formats always did.
inline std::string_view UntilFirstZero(std::string_view bytes) {
    const auto zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

}  // namespace qv
