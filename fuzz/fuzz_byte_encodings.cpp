// Base64url, hexadecimal and the UTF-8/UTF-16 conversions on any bytes: round trips where the
// text is well-formed, idempotence where it is not.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/ByteEncodings.h"
#include "codec/Text.h"
#include "fuzz/FuzzSupport.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> bytes(data, data + size);

    // Base64url: any bytes come back; any text decodes to what its encoding decodes to again.
    QV_FUZZ_CHECK(Base64UrlDecode(Base64UrlEncode(data, static_cast<uint32_t>(size))) == bytes);
    const std::vector<uint8_t> decoded = Base64UrlDecode(text);
    QV_FUZZ_CHECK(decoded.size() <= size * 3 / 4 + 1);
    QV_FUZZ_CHECK(Base64UrlDecode(Base64UrlEncode(decoded)) == decoded);

    // Hexadecimal: any bytes come back; accepted text is exactly pairs of digits, in either case.
    std::vector<uint8_t> back;
    QV_FUZZ_CHECK(HexDecode(HexEncode(data, static_cast<uint32_t>(size)), back) && back == bytes);
    std::vector<uint8_t> fromText = {0x5A};  // what was there stays in front
    if (HexDecode(text, fromText)) {
        const std::string_view digits = UntilFirstZero(text);
        std::string upper(digits);
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        QV_FUZZ_CHECK(fromText.front() == 0x5A);
        QV_FUZZ_CHECK(HexEncode(fromText.data() + 1, static_cast<uint32_t>(fromText.size() - 1)) == upper);
    }
    const std::string identifier = HexToBase64Url(text);
    QV_FUZZ_CHECK(identifier.empty() || Base64UrlDecode(identifier).size() * 2 == UntilFirstZero(text).size());

    // UTF-8 to UTF-16 and back: exact for well-formed text (up to the first zero byte), and after
    // one pass a fixed point whatever the input.
    const Text wide = Utf8ToUtf16(text);
    const std::string narrow = Utf16ToUtf8(wide);
    QV_FUZZ_CHECK(Utf8ToUtf16(narrow) == wide);
    if (wide.find(u'\xFFFD') == Text::npos) QV_FUZZ_CHECK(narrow == UntilFirstZero(text));

    // UTF-16 from the same bytes: lone surrogates become U+FFFD, everything else comes back.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(bytes.data()), size / 2);
    const std::u16string unitsCopy(units);
    const std::string fromUnits = Utf16ToUtf8(unitsCopy);
    const Text again = Utf8ToUtf16(fromUnits);
    if (unitsCopy.find(u'\0') == Text::npos) {
        bool lone = false;
        for (size_t i = 0; i < unitsCopy.size(); ++i) {
            const char16_t u = unitsCopy[i];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < unitsCopy.size() && unitsCopy[i + 1] >= 0xDC00 &&
                unitsCopy[i + 1] <= 0xDFFF) {
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                lone = true;
            }
        }
        if (!lone) QV_FUZZ_CHECK(again == unitsCopy);
    }
    return 0;
}
