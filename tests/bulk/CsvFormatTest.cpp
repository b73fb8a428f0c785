// The CSV text layer: escaping, clipping, row reading and layout detection, without a database.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "store/CsvFileWriter.h"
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
    while (QvImportData::ReadCsvRow(text, pos, row) == CsvRead::kRow) {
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
        {u"\"a\"  \t,\"b\" ", {u"a", u"b"}},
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

// A quote that never closes, or closes before more text of its field, leaves no way to tell where the
// rows after it begin: the reading stops at that quote.
TEST(ReadCsvRow, AStrayQuoteStopsTheReadingWhereItOpens) {
    struct Case {
        std::u16string_view text;
        size_t rowsBefore;
        size_t quoteAt;
    } cases[] = {
        {u"\"open", 0, 0},
        {u"\"ab\"cd", 0, 0},
        {u"a,\"b\" c,d", 0, 2},
        {u"\"1\",\"x\"\r\n\"2\",\"last field opens\r\nmore\r\n", 1, 13},
        // The stray quote closes at the next row's first quote, which is followed by that row's text.
        {u"\"1\",\"doc\r\n\"2\",\"b\"\r\n\"3\",\"c\"\r\n", 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        size_t pos = 0;
        CsvRow row;
        size_t rows = 0;
        CsvRead read;
        while ((read = QvImportData::ReadCsvRow(c.text, pos, row)) == CsvRead::kRow) {
            ++rows;
        }
        EXPECT_EQ(read, CsvRead::kOpenQuote);
        EXPECT_EQ(rows, c.rowsBefore);
        EXPECT_EQ(pos, c.quoteAt);
        EXPECT_EQ(c.text[pos], u'"');
        EXPECT_TRUE(row.empty());
    }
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

TEST(CsvFileWriter, FieldsOfAnySizeGoThroughTheOneBufferEscaped) {
    char folder[] = "/tmp/quivra-writer-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/out.csv";
    const std::string large(3 * CsvFileWriter::kBufferBytes + 5, 'x');
    std::string expected;
    {
        CsvFileWriter writer;
        ASSERT_TRUE(writer.Open(path));
        struct Piece {
            std::string text;
            bool escaped, guard;
            std::string out;
        } pieces[] = {
            {"\"", false, false, "\""},
            {"say \"hi\"", true, false, "say \"\"hi\"\""},
            {"ends\\", true, true, "ends\\ "},
            {"ends\\", true, false, "ends\\"},
            {large, true, true, large},
            {"\",\"", false, false, "\",\""},
            {large + "\"", true, false, large + "\"\""},
        };
        for (const auto& piece : pieces) {
            ASSERT_TRUE(piece.escaped ? writer.AppendEscaped(piece.text, piece.guard) : writer.Append(piece.text));
            expected += piece.out;
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << "named only once whole";
        ASSERT_TRUE(writer.Commit());
    }
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, expected);
    {
        CsvFileWriter abandoned;
        ASSERT_TRUE(abandoned.Open(std::string(folder) + "/gone.csv"));
        ASSERT_TRUE(abandoned.Append(large));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "an abandoned export leaves nothing";
    std::filesystem::remove_all(folder);
}

TEST(WipeText, OverwritesEveryByteTheTextHolds) {
    std::string text(1000, 's');
    text.resize(10);
    const char* storage = text.data();
    const size_t capacity = text.capacity();
    WipeText(text);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(text.data(), storage) << "wiped in place";
    EXPECT_EQ(std::count(storage, storage + capacity, '\0'), static_cast<std::ptrdiff_t>(capacity));
}

}  // namespace
}  // namespace qv
