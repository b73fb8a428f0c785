/*
 * Trims spaces and replaces substrings in place on byte strings.
 */
#include "codec/TextEdits.h"

namespace qv {

void TrimSpaces(std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const auto last = text.find_last_not_of(' ');
    // The tail is erased first so that the index of the last kept byte still holds.
    text.erase(last + 1);
    text.erase(0, first);
}

void ReplaceAllText(std::string& text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return;
    if (pattern.size() == 1 && replacement.size() == 1) {  // the common TAB -> space case, no reallocation
        for (auto& c : text)
            if (c == pattern[0]) c = replacement[0];
        return;
    }
    std::string out;
    size_t from = 0;
    for (;;) {
        const auto hit = text.find(pattern, from);
        if (hit == std::string::npos) break;
        out.append(text, from, hit - from).append(replacement);
        // Searching resumes after the match, so for "aaa" with pattern "aa" only the first two
        // bytes are replaced.
        from = hit + pattern.size();
    }
    // No match leaves the text and its buffer untouched.
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace qv
