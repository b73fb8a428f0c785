/*
 * Converts between the application's UTF-16 texts and the codec's UTF-8 bytes, and checks UTF-8.
 * On the UTF-16 side, both the encoder and the length counter walk code points through
 * ForEachCodePoint, so Utf8LengthOfUtf16 gives exactly what AppendUtf8Of appends. Utf8ToUtf16 and
 * IsWellFormedUtf8 use the same lead-byte ranges and second-byte bounds, so the check and the
 * decoder agree on what would be replaced.
 */
#include "codec/Text.h"

#include <cstdint>

namespace qv {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving D83D
// then DE00.
void AppendUtf16(Text& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Calls each with the code points of the text, unpaired surrogates as U+FFFD.
template <typename Each>
void ForEachCodePoint(std::u16string_view text, Each&& each) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // A high surrogate followed by a low one combines into one code point above U+FFFF, so
            // no surrogate ever reaches AppendUtf8.
            each(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            each(kReplacement);
        } else {
            each(char32_t(u));
        }
    }
}

}  // namespace

void AppendUtf8Of(std::u16string_view text, std::string& out) {
    ForEachCodePoint(text, [&](char32_t cp) { AppendUtf8(out, cp); });
}

std::size_t Utf8LengthOfUtf16(std::u16string_view text) {
    std::size_t length = 0;
    // Uses the same thresholds as AppendUtf8, so the count equals the bytes appended.
    ForEachCodePoint(text, [&](char32_t cp) { length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; });
    return length;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 2 + 1);
    AppendUtf8Of(text, out);
    return out;
}

// One U+FFFD per maximal ill-formed subpart, as Unicode recommends: the decoder
// resumes at the first byte that cannot continue the sequence.
Text Utf8ToUtf16(std::string_view bytes) {
    bytes = UntilFirstZero(bytes);
    Text out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        // lo and hi bound only the second byte: 0xE0 needs at least 0xA0 and 0xF0 at least 0x90 to
        // refuse overlong forms, 0xED allows at most 0x9F to refuse surrogates, and 0xF4 at most
        // 0x8F to stay within U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 and above cannot start a sequence and
            // give one U+FFFD each.
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const uint8_t c = p[j];
            const uint8_t low = k == 0 ? lo : 0x80;
            const uint8_t high = k == 0 ? hi : 0xBF;
            if (c < low || c > high) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok) {
            AppendUtf16(out, cp);
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
        }
        // j stops at the byte that broke the sequence, which is examined again as a lead: E2 82 41
        // gives U+FFFD then "A"; a sequence cut short by the end gives a single U+FFFD.
        i = j;
    }
    return out;
}

bool IsWellFormedUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most of a text is ASCII.
        while (i + 8 <= n) {
            uint64_t word = 0;
            for (int k = 0; k < 8; ++k) word |= static_cast<uint64_t>(p[i + k]) << (8 * k);
            // Any byte with its high bit set ends the fast path; the byte loop below then handles
            // it.
            if ((word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        if (i >= n) break;
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The sequence's last byte, at i + extra, must lie within the text.
        if (i + static_cast<size_t>(extra) >= n) return false;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t c = p[i + static_cast<size_t>(k)];
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::size_t Utf16LengthOfUtf8(std::string_view bytes) {
    std::size_t units = 0;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        // Counts one unit per lead byte and two for four-byte leads, which need a surrogate pair;
        // continuation bytes add nothing, so the count matches the decoder only for well-formed
        // input.
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace qv
