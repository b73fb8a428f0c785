// CSV export and import of a whole collection: the nine-column layout that the export writes and the
// eleven-column layout that is read as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "codec/Text.h"

namespace qv {

class SqliteConnection;
class ProgressSink;

// A decoded text file read line by line, as the format detection needs, then taken whole.
class CsvTextReader {
public:
    explicit CsvTextReader(Text text) : text_(std::move(text)) {}

    // Decodes raw file bytes: a byte-order mark decides the encoding (UTF-8, UTF-16 LE or BE), else UTF-8.
    static CsvTextReader FromBytes(std::string_view bytes);

    // The next line without its line end (CR, LF or CR LF); the empty text at the end.
    Text ReadLine();
    std::u16string_view Rest() const { return std::u16string_view(text_).substr(pos_); }

private:
    Text text_;
    size_t pos_ = 0;
};

using CsvRow = std::vector<Text>;
// A row of a file read as UTF-8, as the import reads it.
using CsvRow8 = std::vector<std::string>;

// What an import did with the rows of a file; blank lines are not rows.
struct CsvImportCounts {
    size_t imported = 0;
    size_t skipped = 0;  // wrong number of fields, or a verifier of neither 0 nor 22 characters
};

class QvImportData {
public:
    static constexpr int kFileVersion = 19;
    static constexpr size_t kTitleLimit = 127;
    static constexpr size_t kUrlLimit = 255;
    static constexpr size_t kShortLimit = 63;
    static constexpr size_t kDocLimit = 102400;

    // progress, when given, hears of the rows exported (of all) and of the bytes of a file imported.
    QvImportData(SqliteConnection& connection, Text recordKey, ProgressSink* progress = nullptr);

    bool ExportCsv(const std::string& path);
    bool ImportCsv(const std::string& path);

    // 11, 9 or 0 (not recognised), having consumed the header line or lines.
    static int DetectCsvFormat(CsvTextReader& reader);

    // Both store every row of the text or none.
    bool ImportNineColumns(std::u16string_view text);
    bool ImportElevenColumns(std::u16string_view text);

    static Text EscapeCsvField(const Text& text);
    static std::string EscapeCsvField(std::string text);
    static Text ClipField(const Text& text, size_t limit);

    // Reads the row that starts at pos and moves pos past its line end. A quoted field runs to its
    // closing quote (a doubled quote is one quote), so line breaks and quotes inside it never end the row.
    // Any other field runs to the next comma or line end and keeps its inner blanks. Outside quotes a
    // comma separates fields, blanks and control characters around fields are skipped and a comma at the
    // end of the row adds an empty field. False when no text is left.
    static bool ReadCsvRow(std::u16string_view text, size_t& pos, CsvRow& row);
    // The same on UTF-8: every character the rules name is ASCII, which no multi-byte sequence holds.
    static bool ReadCsvRow(std::string_view text, size_t& pos, CsvRow8& row);

    // The error of the last failed export or import, for the debug log and tests.
    const std::string& LastError() const { return lastError_; }
    // The rows of the last import; nothing imported when it failed.
    const CsvImportCounts& Counts() const { return counts_; }

private:
    // text is well-formed UTF-8 (zero bytes allowed); offset is where it starts in the file, total
    // the file's size, for the progress.
    bool ImportRows(std::string_view text, int columns, size_t offset = 0, size_t total = 0);

    SqliteConnection& connection_;
    Text recordKey_;
    ProgressSink* progress_;
    std::string lastError_;
    CsvImportCounts counts_;
};

}  // namespace qv
