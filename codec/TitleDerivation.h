// A record's title is taken from the first words of its document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// At most 120 bytes; "Title" when the examined part holds only blank lines.
std::string TitleFromDocument(std::string_view document);

// The longest prefix of whole sequences within `limit` bytes, measured by lead bytes only.
std::string Utf8Prefix(std::string_view text, int32_t limit);

}  // namespace qv
