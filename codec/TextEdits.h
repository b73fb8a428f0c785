// In-place edits of UTF-8 byte strings shared by titles and search forms.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Only 0x20 counts as a space: tabs and line breaks stay.
void TrimSpaces(std::string& text);
// Left to right; inserted text is never searched again. An empty pattern changes nothing.
void ReplaceAllText(std::string& text, std::string_view pattern, std::string_view replacement);

}  // namespace qv
