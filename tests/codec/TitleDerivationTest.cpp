/*
 * Tests TitleFromDocument, which takes the first line of a document, strips heading marks and
 * spaces, turns tabs into spaces and shortens long lines. It also tests Utf8Prefix, which cuts
 * text to a byte limit without splitting a sequence, measuring each sequence by its lead byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/TitleDerivation.h"

namespace qv {
namespace {

std::string Repeat(std::string_view unit, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

std::string Padded(std::string head, size_t size, char fill) {
    head.resize(size, fill);
    return head;
}

TEST(TitleFromDocument, Table) {
    const std::string line200 = Padded("Alpha, beta", 200, 'x');
    // The line is 117 bytes, then three spaces, then more text: cutting at 120 leaves trailing
    // spaces that trimming removes.
    const std::string noComma = Padded("Long", 117, 'y') + "   " + std::string(80, 'z');
    const std::string chinese41 = Repeat("\xE4\xB8\xAD", 41);
    struct Case {
        std::string document, title;
    };
    // Lines over 120 bytes are cut at a comma when there is one, keeping the first piece that is
    // not blank, as ", , x," gives "x". Otherwise they are cut to 120 bytes of whole sequences: 41
    // three-byte sequences are 123 bytes, so 40 remain.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t", ""},
        {"###", ""},
        {"# ", ""},
        {"# Heading\nBody", "Heading"},
        {"## # Mixed marks", "Mixed marks"},
        {"   # Notes", "Notes"},
        {"#Notes", "Notes"},
        {"a\tb", "a b"},
        {"First line  \nSecond", "First line"},
        {"\r\n\r\nSecond", "Second"},
        {"One\rTwo", "One"},
        {"#\n", "Title"},
        {"\n\n", "Title"},
        {"  \r\n  ", "Title"},
        {"\n  indented", "  indented"},
        {"\n# Heading\nBody", "# Heading"},
        {line200, "Alpha"},
        {Padded("No comma here", 200, 'q'), Padded("No comma here", 120, 'q')},
        {noComma, Padded("Long", 117, 'y')},
        {"Alpha, beta", "Alpha, beta"},
        {Padded(", , x,", 200, 'w'), "x"},
        {chinese41, Repeat("\xE4\xB8\xAD", 40)},
        {std::string(130, '\n') + "text", "Title"},
        {std::string("Before\0After", 12), "Before"},
    };
    for (const auto& c : cases) EXPECT_EQ(TitleFromDocument(c.document), c.title) << c.document.substr(0, 20);
}

TEST(Utf8Prefix, KeepsWholeSequencesByLeadByte) {
    struct Case {
        std::string text;
        int32_t limit;
        std::string prefix;
    };
    const std::string zhong = "\xE4\xB8\xAD";
    // The whole sequence must fit in limit: a four-byte lead with limit 3 keeps nothing. A
    // sequence cut short by the end still counts at its nominal length, and 0xFF with the seven
    // bytes after it fits limit 8 but not limit 7. A limit of zero or below gives an empty prefix.
    const Case cases[] = {
        {"abcdef", 5, "abcde"},
        {zhong + zhong, 5, zhong},
        {"ab\xE4\xB8\xAD", 5, "ab\xE4\xB8\xAD"},
        {"abc\xE4\xB8\xAD", 5, "abc"},
        {"\xF0\x9F\x94\x91", 3, ""},
        {"\xE4\xB8", 5, "\xE4\xB8"},  // cut short by the end, nominal length fits
        {"\xFF"
         "aaaaaaa",
         8,
         "\xFF"
         "aaaaaaa"},
        {"\xFF"
         "aaaaaaa",
         7, ""},
        {"\x80\x80", 2, "\x80\x80"},  // a stray continuation byte measures 2
        {"abc", 0, ""},
        {"abc", -1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8Prefix(c.text, c.limit), c.prefix) << c.text << " " << c.limit;
}

}  // namespace
}  // namespace qv
