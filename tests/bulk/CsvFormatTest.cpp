// The CSV text layer: escaping, clipping, row reading and layout detection, without a database.
#include <gtest/gtest.h>

#include "store/QvImportData.h"

namespace qv {
namespace {

TEST(EscapeCsvField, DoublesQuotesAndGuardsATrailingBackslash) {
    struct Case {
        Text in, out;
    } cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"say \"hi\"", u"say \"\"hi\"\""},
        {u"\"", u"\"\""},
        {u"ends\\", u"ends\\ "},
        {u"mid\\dle", u"mid\\dle"},
        {u"\"\\", u"\"\"\\ "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QvImportData::EscapeCsvField(c.in), c.out);
        EXPECT_EQ(QvImportData::EscapeCsvField(Utf16ToUtf8(c.in)), Utf16ToUtf8(c.out));
    }
}

TEST(ClipField, CutsUtf16UnitsWithoutSplittingAPair) {
    EXPECT_EQ(QvImportData::ClipField(u"abcdef", 3), u"abc");
    EXPECT_EQ(QvImportData::ClipField(u"abc", 3), u"abc");
    EXPECT_EQ(QvImportData::ClipField(u"ab", 63), u"ab");
    EXPECT_EQ(QvImportData::ClipField(u"\u4E2D\u6587\u5B57", 2), u"\u4E2D\u6587");
    // U+1F600 is two code units: a cut between them drops the whole character.
    EXPECT_EQ(QvImportData::ClipField(u"a\U0001F600b", 2), u"a");
    EXPECT_EQ(QvImportData::ClipField(u"a\U0001F600b", 3), u"a\U0001F600");
}

std::vector<CsvRow> ReadAll(std::u16string_view text) {
    std::vector<CsvRow> rows;
    size_t pos = 0;
    CsvRow row;
    while (QvImportData::ReadCsvRow(text, pos, row)) {
        rows.push_back(row);
    }
    return rows;
}

TEST(ReadCsvRow, FieldRules) {
    struct Case {
        std::u16string_view text;
        CsvRow row;
    } cases[] = {
        {u"\"a\",\"b\"", {u"a", u"b"}},
        {u"  \"a\" ,  \"b\"  ", {u"a", u"b"}},
        {u"a,b", {u"a", u"b"}},
        {u"a,", {u"a", u""}},
        {u"a,,b", {u"a", u"", u"b"}},
        {u"a b", {u"a b"}},
        {u"1,My bank account,https://b.example", {u"1", u"My bank account", u"https://b.example"}},
        {u"  two  words  ,\t x\ty \t", {u"two  words", u"x\ty"}},
        {u"x\"y,z", {u"x\"y", u"z"}},
        {u"\"say \"\"hi\"\"\",z", {u"say \"hi\"", u"z"}},
        {u"\"\"\"\",\"\"", {u"\"", u""}},
        {u"\"open", {u"open"}},
        {u"\"ab\"cd", {u"ab", u"cd"}},
    };
    for (const auto& c : cases) {
        const auto rows = ReadAll(c.text);
        ASSERT_EQ(rows.size(), 1u) << Utf16ToUtf8(c.text);
        EXPECT_EQ(rows[0], c.row) << Utf16ToUtf8(c.text);
    }
}

TEST(ReadCsvRow, LineBreaksEndRowsOnlyOutsideQuotes) {
    // The line ending in a quote followed by one starting with a quote stays inside its field.
    const auto rows =
        ReadAll(u"\"1\",\"line one \"\"\r\n\"\"line two\"\r\n\"2\",\"x\"\n\"3\",\"y\"\r\"4\",\"\r\n\"\r\n");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (CsvRow{u"1", u"line one \"\r\n\"line two"}));
    EXPECT_EQ(rows[1], (CsvRow{u"2", u"x"}));
    EXPECT_EQ(rows[2], (CsvRow{u"3", u"y"}));
    EXPECT_EQ(rows[3], (CsvRow{u"4", u"\r\n"}));
}

TEST(ReadCsvRow, BlankLinesGiveEmptyRows) {
    const auto rows = ReadAll(u"\r\n   \r\n\"a\"\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].empty());
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(rows[2], CsvRow{u"a"});
}

TEST(DetectCsvFormat, CountsCommasOfTheHeaderLines) {
    struct Case {
        std::string file;
        int format;
        std::u16string_view rest;
    } cases[] = {
        {"quivra,version:19, 2 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\nR", 9,
         u"R"},
        {"a,b,c\ncreated,,,,,,,,\nR", 9, u"R"},
        {"a,b,c\r\nonly,three,commas,here\r\nR", 0, u"R"},
        {"1,2,3,4,5,6,7,8,9,10,11\r\nR", 11, u"R"},
        {",,,,,,,,,,\rR", 11, u"R"},
        {"", 0, u""},
        {"no commas at all\r\n", 0, u""},
        {"\xEF\xBB\xBFq,v, n\r\n,,,,,,,,\r\nR", 9, u"R"},
        {std::string("\xFF\xFE,\0,\0,\0,\0,\0,\0,\0,\0,\0,\0\n\0R\0", 26), 11, u"R"},
        {std::string("\xFE\xFF\0,\0,\0\n\0,\0,\0,\0,\0,\0,\0,\0,\0\n\0R", 28), 9, u"R"},
    };
    for (const auto& c : cases) {
        auto reader = CsvTextReader::FromBytes(c.file);
        EXPECT_EQ(QvImportData::DetectCsvFormat(reader), c.format) << c.file;
        if (c.format != 0) {
            EXPECT_EQ(reader.Rest(), c.rest) << c.file;
        }
    }
}

TEST(CsvTextReader, KeepsTextAfterAZeroByte) {
    auto reader = CsvTextReader::FromBytes(std::string("a\0b\xE4\xB8\xAD", 6));
    EXPECT_EQ(reader.Rest(), (Text{u'a', u'\0', u'b', u'\u4E2D'}));
}

}  // namespace
}  // namespace qv
