#include <gtest/gtest.h>

#include <string>

#include "cloud/AnswerCharset.h"

namespace qv::test {
namespace {

// The code point as UTF-8.
std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Where windows-1252 and ISO-8859-1 differ: windows-1252's characters for 0x80 to 0x9F (U+FFFD for the
// five it leaves undefined).
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

TEST(AnswerCharsetTest, Windows1252BytesFrom0x80To0x9F) {
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        SCOPED_TRACE(byte);
        const std::string body = "a" + std::string(1, static_cast<char>(byte)) + "b";
        EXPECT_EQ(AnswerBodyAsUtf8("text/plain; charset=windows-1252", body),
                  "a" + Utf8(kWindows1252[byte - 0x80]) + "b");
        // ISO-8859-1 has its control characters there.
        EXPECT_EQ(AnswerBodyAsUtf8("text/plain; charset=ISO-8859-1", body), "a" + Utf8(char32_t(byte)) + "b");
    }
}

TEST(AnswerCharsetTest, TheContentTypeNamesTheDecoding) {
    const struct {
        const char* contentType;
        std::string body;
        std::string expected;
    } cases[] = {
        {"application/json; charset=\"Windows-1252\"", "\x93x\x94 \xE9", "\xE2\x80\x9Cx\xE2\x80\x9D \xC3\xA9"},
        {"text/html;charset=windows-1252;q=1", "\x80", "\xE2\x82\xAC"},
        {"text/plain; charset=latin1", "caf\xE9", "caf\xC3\xA9"},
        {"application/json", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"application/json; charset=utf-8", "\x80", "\x80"},
        {"", "\xE9", "\xE9"},
        {"text/plain; charset=windows-1252", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerBodyAsUtf8(c.contentType, c.body), c.expected) << c.contentType;
    }
}

// An answer can be as large as the client takes: it is handed on in its own storage when it needs no
// decoding, and a decoded one holds what its characters take, not three bytes for every byte.
TEST(AnswerCharsetTest, ABodyIsNeverHeldTwiceOverOnItsWay) {
    std::string body(std::size_t{1} << 20, 'a');
    const char* storage = body.data();
    const std::string same = AnswerBodyAsUtf8("application/json; charset=utf-8", std::move(body));
    EXPECT_EQ(same.data(), storage);
    EXPECT_EQ(same.size(), std::size_t{1} << 20);

    const std::string ascii = std::string(std::size_t{1} << 20, 'a') + "\x80\xE9";
    const std::string decoded = AnswerBodyAsUtf8("application/json; charset=windows-1252", ascii);
    EXPECT_EQ(decoded, std::string(std::size_t{1} << 20, 'a') + "\xE2\x82\xAC\xC3\xA9");
    EXPECT_LT(decoded.capacity(), ascii.size() + ascii.size() / 2);
}

}  // namespace
}  // namespace qv::test
