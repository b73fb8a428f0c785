/*
 * Derives a record title from the first 127 bytes of its document, cut to whole sequences within
 * 120 bytes. Tabs become spaces, leading '#' and spaces are dropped, and the first non-blank line
 * ended by a line break is the title. Without one, a longer document falls back to its first
 * comma-ended piece, and then to the remaining text.
 */
#include "codec/TitleDerivation.h"

#include <algorithm>

#include "codec/Text.h"
#include "codec/TextEdits.h"

namespace qv {

namespace {

constexpr size_t kExamined = 127;
constexpr int32_t kTitleLimit = 120;

// Lead-byte rule only: continuation bytes are neither checked nor special.
size_t SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    size_t length = 2;
    // Counts the lead's one-bits past the first two: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4; a
    // continuation byte such as 0x80 also gives 2.
    for (int bit = 5; bit >= 0 && (lead & (1u << bit)) != 0; --bit) ++length;
    return length;
}

// Drops blank pieces ended by `separator` from the front; gives the first non-blank one, trimmed.
bool FirstNonBlankPiece(std::string& text, char separator, std::string& found) {
    for (;;) {
        const auto end = text.find(separator);
        if (end == std::string::npos) return false;
        std::string piece = text.substr(0, end);
        TrimSpaces(piece);
        if (!piece.empty()) {
            found = std::move(piece);
            return true;
        }
        text.erase(0, end + 1);
    }
}

}  // namespace

std::string Utf8Prefix(std::string_view text, int32_t limit) {
    text = UntilFirstZero(text);
    const size_t size = text.size();
    const size_t budget = limit > 0 ? static_cast<size_t>(limit) : 0;
    size_t position = 0;
    while (position < size) {
        const size_t length = SequenceLength(static_cast<uint8_t>(text[position]));
        if (position + length > budget) break;
        position += length;
    }
    // A lead near the end may claim bytes past the text; for "a" then 0xE2 with limit 10, position
    // reaches 4 and the min keeps 2 bytes.
    return std::string(text.substr(0, std::min(position, size)));
}

std::string TitleFromDocument(std::string_view document) {
    document = UntilFirstZero(document);
    const size_t n = document.size();
    if (n == 0) return {};

    std::string text = Utf8Prefix(document.substr(0, std::min(n, kExamined)), kTitleLimit);
    ReplaceAllText(text, "\t", " ");
    TrimSpaces(text);
    text.erase(0, std::min(text.find_first_not_of("# "), text.size()));
    if (text.empty()) return {};
    // Carriage returns count as line breaks, so a CR LF line end makes one break plus an empty
    // piece that FirstNonBlankPiece skips.
    std::replace(text.begin(), text.end(), '\r', '\n');

    std::string found;
    if (FirstNonBlankPiece(text, '\n', found)) return found;
    if (n > static_cast<size_t>(kTitleLimit) && FirstNonBlankPiece(text, ',', found)) return found;
    return text.empty() ? std::string("Title") : text;
}

}  // namespace qv
