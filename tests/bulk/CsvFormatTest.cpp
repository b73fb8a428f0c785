// The CSV text layer the import and the export run: escaping, clipping, decoding, row reading and layout
// detection, without a database.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "store/csv/CsvFileWriter.h"
#include "store/csv/CsvRows.h"
#include "store/csv/CsvText.h"

namespace qv {
namespace {

TEST(EscapeCsvField, DoublesQuotesAndGuardsATrailingBackslash) {
    struct Case {
        std::string in, out, unguarded;
    } cases[] = {
        {"", "", ""},
        {"plain", "plain", "plain"},
        {"say \"hi\"", "say \"\"hi\"\"", "say \"\"hi\"\""},
        {"\"", "\"\"", "\"\""},
        {"ends\\", "ends\\ ", "ends\\"},
        {"ends\\  ", "ends\\   ", "ends\\  "},
        {"mid\\dle", "mid\\dle", "mid\\dle"},
        {"\"\\", "\"\"\\ ", "\"\"\\"},
        {"\xE4\xB8\xAD\"", "\xE4\xB8\xAD\"\"", "\xE4\xB8\xAD\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeCsvField(c.in), c.out) << c.in;
        EXPECT_EQ(EscapeCsvField(c.in, false), c.unguarded) << c.in;
        // The guarded form is copied because DropBackslashGuard changes its argument in place. It
        // must take off exactly the one added blank, so the result equals the unguarded form.
        std::string guarded = c.out;
        DropBackslashGuard(guarded);
        EXPECT_EQ(guarded, c.unguarded) << "the import takes the guard away again";
    }
}

// Titles, links and hints longer than the store enciphers are cut on a character's end.
TEST(ClipUtf8, CutsBytesWithoutSplittingACharacter) {
    // limit is a byte count, and kept is the longest prefix within it that ends on a whole UTF-8
    // character. E.g. abcdef with limit 3 keeps abc. In the last three cases, limits 2 and 4 keep
    // only a, because the sequence after a needs bytes 2 to 5, and limit 5 keeps it whole.
    struct Case {
        std::string_view text;
        size_t limit;
        std::string_view kept;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"abc", 3, "abc"},
        {"ab", 63, "ab"},
        {"", 0, ""},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 6, "\xE4\xB8\xAD\xE6\x96\x87"},
        // A cut inside a character drops the whole character.
        {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 7, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"a\xF0\x9F\x98\x80" "b", 2, "a"},
        {"a\xF0\x9F\x98\x80" "b", 4, "a"},
        {"a\xF0\x9F\x98\x80" "b", 5, "a\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClipUtf8(c.text, c.limit), c.kept) << c.text << " / " << c.limit;
}

// Reads rows until ReadCsvRow returns anything but kRow, so an open quote and the end of the text
// both end the list. pos carries the reading position from call to call, and row is reused, so
// each call must fill it afresh.
std::vector<CsvRow> ReadAll(std::string_view text) {
    std::vector<CsvRow> rows;
    size_t pos = 0;
    CsvRow row;
    while (ReadCsvRow(text, pos, row) == CsvRead::kRow) {
        rows.push_back(row);
    }
    return rows;
}

// Blanks and tabs around a field are trimmed but kept inside it. A quote inside an unquoted field
// is plain text, a doubled quote inside a quoted field gives one quote, and a comma inside quotes
// does not split the field.
TEST(ReadCsvRow, FieldRules) {
    struct Case {
        std::string_view text;
        CsvRow row;
    } cases[] = {
        {"\"a\",\"b\"", {"a", "b"}},
        {"  \"a\" ,  \"b\"  ", {"a", "b"}},
        {"a,b", {"a", "b"}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {"a b", {"a b"}},
        {"1,My bank account,https://b.example", {"1", "My bank account", "https://b.example"}},
        {"  two  words  ,\t x\ty \t", {"two  words", "x\ty"}},
        {"x\"y,z", {"x\"y", "z"}},
        {"\"say \"\"hi\"\"\",z", {"say \"hi\"", "z"}},
        {"\"\"\"\",\"\"", {"\"", ""}},
        {"\"a\"  \t,\"b\" ", {"a", "b"}},
        {"\"\xE4\xB8\xAD,\xE6\x96\x87\",\xE5\xAD\x97", {"\xE4\xB8\xAD,\xE6\x96\x87", "\xE5\xAD\x97"}},
    };
    for (const auto& c : cases) {
        const auto rows = ReadAll(c.text);
        ASSERT_EQ(rows.size(), 1u) << c.text;
        EXPECT_EQ(rows[0], c.row) << c.text;
    }
}

TEST(ReadCsvRow, LineBreaksEndRowsOnlyOutsideQuotes) {
    // The line ending in a quote followed by one starting with a quote stays inside its field.
    const auto rows = ReadAll("\"1\",\"line one \"\"\r\n\"\"line two\"\r\n\"2\",\"x\"\n\"3\",\"y\"\r\"4\",\"\r\n\"\r\n");
    // Rows end at CRLF, at LF or at a lone CR. The fourth row's second field is a quoted CRLF,
    // which stays as the field's whole text.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (CsvRow{"1", "line one \"\r\n\"line two"}));
    EXPECT_EQ(rows[1], (CsvRow{"2", "x"}));
    EXPECT_EQ(rows[2], (CsvRow{"3", "y"}));
    EXPECT_EQ(rows[3], (CsvRow{"4", "\r\n"}));
}

// A quote that never closes, or closes before more text of its field, leaves no way to tell where the
// rows after it begin: the reading stops at that quote.
TEST(ReadCsvRow, AStrayQuoteStopsTheReadingWhereItOpens) {
    // rowsBefore counts the rows read before the failure, and quoteAt is the byte offset of the
    // quote where reading stops. E.g. in a,"b" c,d the quote at offset 2 closes before more text
    // of its field, so reading stops at offset 2 with no row read.
    struct Case {
        std::string_view text;
        size_t rowsBefore;
        size_t quoteAt;
    } cases[] = {
        {"\"open", 0, 0},
        {"\"ab\"cd", 0, 0},
        {"a,\"b\" c,d", 0, 2},
        {"\"1\",\"x\"\r\n\"2\",\"last field opens\r\nmore\r\n", 1, 13},
        // The stray quote closes at the next row's first quote, which is followed by that row's text.
        {"\"1\",\"doc\r\n\"2\",\"b\"\r\n\"3\",\"c\"\r\n", 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        size_t pos = 0;
        CsvRow row;
        size_t rows = 0;
        CsvRead read;
        while ((read = ReadCsvRow(c.text, pos, row)) == CsvRead::kRow) {
            ++rows;
        }
        // On kOpenQuote, pos is left on the opening quote and row is cleared, so a caller can
        // report where the quote opened without a half-read row.
        EXPECT_EQ(read, CsvRead::kOpenQuote);
        EXPECT_EQ(rows, c.rowsBefore);
        EXPECT_EQ(pos, c.quoteAt);
        EXPECT_EQ(c.text[pos], '"');
        EXPECT_TRUE(row.empty());
    }
}

TEST(ReadCsvRow, BlankLinesGiveEmptyRows) {
    // A line of nothing but blanks gives a row with no fields, not a row with one empty field.
    const auto rows = ReadAll("\r\n   \r\n\"a\"\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].empty());
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(rows[2], CsvRow{"a"});
}

// The layout is told from the header lines of the file's text, whatever encoding its mark names.
TEST(DetectCsvLayout, CountsCommasOfTheHeaderLines) {
    // layout is the field count the header lines announce, 9 or 11, or 0 when no layout matches.
    // rest is the text left after pos, which is the first data row. A first line of eleven fields
    // (ten commas) is the whole header of the eleven-column layout. Otherwise the second line must
    // hold nine fields (eight commas), e.g. created,,,,,,,, gives 9. The last cases hold the same
    // kind of lines in other encodings, named by a leading mark.
    struct Case {
        std::string file;
        int layout;
        std::string_view rest;
    } cases[] = {
        {"quivra,version:19, 2 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\nR", 9,
         "R"},
        {"a,b,c\ncreated,,,,,,,,\nR", 9, "R"},
        {"a,b,c\r\nonly,three,commas,here\r\nR", 0, "R"},
        {"1,2,3,4,5,6,7,8,9,10,11\r\nR", 11, "R"},
        {",,,,,,,,,,\rR", 11, "R"},
        {"", 0, ""},
        {"no commas at all\r\n", 0, ""},
        {"\xEF\xBB\xBFq,v, n\r\n,,,,,,,,\r\nR", 9, "R"},
        {std::string("\xFF\xFE,\0,\0,\0,\0,\0,\0,\0,\0,\0,\0\n\0R\0", 26), 11, "R"},
        {std::string("\xFE\xFF\0,\0,\0\n\0,\0,\0,\0,\0,\0,\0,\0,\0\n\0R", 28), 9, "R"},
    };
    for (const auto& c : cases) {
        size_t start = 0;
        // CsvFileText decodes the file into UTF-8 text and sets start to where that text begins
        // after any mark, so layout detection starts from there.
        const std::string text = CsvFileText(c.file, start);
        size_t pos = start;
        EXPECT_EQ(DetectCsvLayout(text, pos), c.layout) << c.file;
        // With layout 0, pos is not checked, so where it stops for an unknown layout is left open.
        if (c.layout != 0) {
            EXPECT_EQ(std::string_view(text).substr(pos), c.rest) << c.file;
        }
    }
}

// A zero byte does not end the text, nor does a byte that is no UTF-8: the rows after them are read.
TEST(CsvFileText, KeepsTextAfterAZeroByteAndMendsIllFormedBytes) {
    // file is the raw bytes and text the expected decoded text from start on. Both are built with
    // explicit lengths so that embedded zero bytes stay part of the data. A byte that is not
    // UTF-8, or an unfinished sequence at the end, is replaced rather than dropped, so the text
    // after it keeps its place.
    struct Case {
        std::string file;
        std::string text;
    } cases[] = {
        {std::string("a\0b\xE4\xB8\xAD", 6), std::string("a\0b\xE4\xB8\xAD", 6)},
        {std::string("a\0b\xFF", 4), std::string("a\0b\xEF\xBF\xBD", 6)},
        {std::string("\xEF\xBB\xBF" "a\xC3", 5), "a\xEF\xBF\xBD"},
        {std::string("\xFF\xFE" "a\0\0\0b\0", 8), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        size_t start = 0;
        const std::string text = CsvFileText(c.file, start);
        EXPECT_EQ(text.substr(start), c.text);
    }
}

TEST(CsvFileWriter, FieldsOfAnySizeGoThroughTheOneBufferEscaped) {
    // mkdtemp fills in the XXXXXX in place; the folder and everything in it are removed at the end
    // of the test.
    char folder[] = "/tmp/quivra-writer-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/out.csv";
    // Three buffers and five bytes more, so a single Append or AppendEscaped call must carry a
    // field through several buffer flushes.
    const std::string large(3 * CsvFileWriter::kBufferBytes + 5, 'x');
    std::string expected;
    {
        CsvFileWriter writer;
        ASSERT_TRUE(writer.Open(path));
        // escaped picks AppendEscaped, with guard as its guard flag, and otherwise Append writes
        // the text as it is. out is what each piece must add to the file. The last piece needs its
        // quote doubled at the very end, after several flushes of the large field.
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
        // Until Commit nothing exists under path, so a reader never sees a partly written export
        // under its name.
        EXPECT_FALSE(std::filesystem::exists(path)) << "named only once whole";
        ASSERT_TRUE(writer.Commit());
    }
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, expected);
    {
        // A writer destroyed without Commit must leave nothing in the folder: a count of 1 is
        // out.csv alone.
        CsvFileWriter abandoned;
        ASSERT_TRUE(abandoned.Open(std::string(folder) + "/gone.csv"));
        ASSERT_TRUE(abandoned.Append(large));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "an abandoned export leaves nothing";
    std::filesystem::remove_all(folder);
}

TEST(WipeText, OverwritesEveryByteTheTextHolds) {
    // Shrinking the text to 10 characters leaves bytes past its size but within its capacity still
    // holding text, and the test expects those zeroed too.
    std::string text(1000, 's');
    text.resize(10);
    const char* storage = text.data();
    const size_t capacity = text.capacity();
    WipeText(text);
    EXPECT_TRUE(text.empty());
    // Wiping in place means the text keeps the same storage, and every byte of it, up to the
    // capacity, must now be zero.
    ASSERT_EQ(text.data(), storage) << "wiped in place";
    EXPECT_EQ(std::count(storage, storage + capacity, '\0'), static_cast<std::ptrdiff_t>(capacity));
}

}  // namespace
}  // namespace qv
