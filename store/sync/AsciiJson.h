// JSON string literals written in plain ASCII: every character outside 32..127 becomes a \uXXXX
// escape (control characters included), as the service bodies need whatever the texts hold.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Appends utf8 as a quoted JSON string. Ill-formed UTF-8 becomes U+FFFD, one for each broken
// sequence, rather than failing the whole body.
void AppendAsciiJsonString(std::string& out, std::string_view utf8);

}  // namespace qv
