// Search forms: a few plain leading bytes, then the short form of the whole
// lower-cased text, so a key holder can match words without deciphering rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

std::string SearchForm(std::string_view text, std::string_view key);
std::string UrlSearchForm(std::string_view link, std::string_view key);
// A link whose first ":" has fewer than two bytes after it has the empty host.
std::string UrlHost(std::string_view link);
// Trims spaces; a longer text is cut before its last "/" within `limit`, else at `limit`.
void CutAtSlash(std::string& text, int32_t limit);

}  // namespace qv
