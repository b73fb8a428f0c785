#include "store/sync/AsciiJson.h"

namespace qv {

namespace {

void AppendUnit(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

void AppendCodePoint(std::string& out, char32_t cp) {
    // Beyond the basic plane a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, giving
    // D83D then DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendUnit(out, 0xD800 | (cp >> 10));
        AppendUnit(out, 0xDC00 | (cp & 0x3FF));
    } else {
        AppendUnit(out, cp);
    }
}

}  // namespace

void AppendAsciiJsonString(std::string& out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    out.reserve(out.size() + n + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (b == '"' || b == '\\') {
                out.push_back('\\');
                out.push_back(static_cast<char>(b));
            } else if (b < 0x20) {
                AppendUnit(out, b);
            } else {
                out.push_back(static_cast<char>(b));
            }
            ++i;
            continue;
        }
        // The lead byte gives the continuation count, and its low bits start the code point.
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        char32_t cp = b & (0x3F >> extra);
        bool ok = b >= 0xC2 && b <= 0xF4;
        std::size_t j = i + 1;
        for (int k = 0; ok && k < extra; ++k, ++j) {
            ok = j < n && (p[j] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[j < n ? j : 0] & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values above U+10FFFF and surrogates; for example, E0 80 80
        // decodes to 0, below the minimum 0x800.
        ok = ok && cp >= kMin[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (ok) {
            AppendCodePoint(out, cp);
            i = j;
        } else {
            AppendUnit(out, 0xFFFD);
            // One U+FFFD per broken sequence: the lead byte and the continuation bytes after it
            // are skipped.
            for (++i; i < n && (p[i] & 0xC0) == 0x80; ++i) {
            }
        }
    }
    out.push_back('"');
}

}  // namespace qv
