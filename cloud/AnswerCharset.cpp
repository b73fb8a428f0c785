#include "cloud/AnswerCharset.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace qv {

namespace {

// The charset parameter, lower case, without quotes; empty when there is none.
std::string CharsetOf(const std::string& contentType) {
    std::string type = contentType;
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = type.find("charset=");
    if (at == std::string::npos) return {};
    std::string charset = type.substr(at + 8);
    charset = charset.substr(0, charset.find(';'));
    charset.erase(std::remove_if(charset.begin(), charset.end(),
                                 [](char c) { return c == '"' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }),
                  charset.end());
    return charset;
}

// The name glibc's iconv knows the body's encoding by; null for a body kept as it came.
const char* DecoderOf(const std::string& charset) {
    if (charset == "iso-8859-1" || charset == "latin1") return "ISO-8859-1";
    if (charset == "windows-1252") return "WINDOWS-1252";
    return nullptr;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

std::string Decode(const char* from, const std::string& bytes) {
    iconv_t decoder = iconv_open("UTF-8", from);
    if (decoder == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string out;
    // An ASCII byte stays one byte; any other of these single-byte encodings takes at most three of UTF-8.
    const auto high = static_cast<std::size_t>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    out.resize(bytes.size() + 2 * high);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* put = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(decoder, &in, &inLeft, &put, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A byte the encoding leaves undefined.
        std::memcpy(put, kReplacement, 3);
        put += 3;
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    iconv_close(decoder);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string AnswerBodyAsUtf8(const std::string& contentType, std::string body) {
    const char* decoder = DecoderOf(CharsetOf(contentType));
    // Handed back in its own storage: a copy would hold the answer twice over.
    if (decoder == nullptr) return body;
    return Decode(decoder, body);
}

}  // namespace qv
