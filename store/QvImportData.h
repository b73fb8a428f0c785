// CSV export and import of a whole collection: the nine-column layout that the export writes and the
// eleven-column layout that is read as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/Text.h"
#include "store/SecretBytes.h"
#include "store/files/FileAccess.h"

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

// What reading a row found.
enum class CsvRead {
    kRow,
    kEnd,        // no text left
    kOpenQuote,  // a quoted field that is not closed where a field ends: the rest of the file cannot be told apart
};

// Why a row was skipped.
enum class CsvSkip { kNone, kFieldCount, kMask, kZeroByte };

// What an import did with the rows of a file; blank lines are not rows. Every row is imported or
// skipped, so the two add up to the rows of the file. Lines count from 1 at the top of the file.
struct CsvImportCounts {
    size_t imported = 0;
    size_t skipped = 0;  // wrong number of fields, a verifier of neither 0 nor 22 characters, a zero byte
    size_t cut = 0;      // fields longer than the store can keep enciphered, cut to fit
    // The first skipped row: its line, why, and for kFieldCount how many fields it had.
    size_t firstSkippedLine = 0;
    CsvSkip firstSkip = CsvSkip::kNone;
    size_t firstSkippedFields = 0;
    size_t fieldsPerRow = 0;  // of the file's layout: 9 or 11
    size_t firstCutLine = 0;
};

// Why an import stored nothing.
enum class CsvFailure {
    kNone,
    kUnreadable,  // the file cannot be opened or read: file says why
    kNotAFile,    // a folder, a FIFO, a device: refused before anything is read
    kLayout,      // neither layout's header lines
    kOpenQuote,   // line: where the quoted field opens
    kBadNumber,   // line, column (from 1): a whole number expected
    kNoRow,       // rows were there and every one was skipped (the counts say why)
    kDatabase,    // the engine refused: line of the row (0: at the commit), detail its message
    kTooLarge,    // more than this machine can hold while it imports: bytes is the file's size
};

// Why an export wrote no file: the file refused (file), or the engine did (detail).
struct CsvExportFailure {
    FileFailure file;
    std::string detail;
};

struct CsvImportFailure {
    CsvFailure kind = CsvFailure::kNone;
    size_t line = 0;
    size_t column = 0;
    std::string detail;
    FileFailure file;
    std::uint64_t bytes = 0;
};

class QvImportData {
public:
    static constexpr int kFileVersion = 19;
    // The longest title, link or hint the store keeps enciphered (bytes of UTF-8); a longer one would be
    // stored as it is, so the import cuts it there and counts the cut. Other fields are kept whole.
    static constexpr size_t kShortFieldBytes = 999;

    // progress, when given, hears of the rows exported (of all) and of the bytes of a file imported.
    QvImportData(SqliteConnection& connection, const SecretText& recordKey, ProgressSink* progress = nullptr);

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
    // closing quote (a doubled quote is one quote), so line breaks and quotes inside it never end the row;
    // only blanks may stand between the closing quote and the comma or line end after it. Any other field
    // runs to the next comma or line end and keeps its inner blanks. Outside quotes a comma separates
    // fields, blanks and control characters around fields are skipped and a comma at the end of the row
    // adds an empty field. kOpenQuote leaves pos at the quote that opens the field in question.
    static CsvRead ReadCsvRow(std::u16string_view text, size_t& pos, CsvRow& row);
    // The same on UTF-8: every character the rules name is ASCII, which no multi-byte sequence holds.
    static CsvRead ReadCsvRow(std::string_view text, size_t& pos, CsvRow8& row);

    // The error of the last failed export or import, for the debug log and tests.
    const std::string& LastError() const { return lastError_; }
    // The rows of the last import; all zero when it failed, but for kNoRow, where they say why.
    const CsvImportCounts& Counts() const { return counts_; }
    // Why the last import stored nothing; kNone after one that committed.
    const CsvImportFailure& ImportFailure() const { return importFailure_; }
    // Why the last export wrote no file.
    const CsvExportFailure& ExportFailure() const { return exportFailure_; }

private:
    // text is well-formed UTF-8 (zero bytes allowed); offset is where it starts in the file, total the
    // file's size, for the progress; firstLine the line of the file at which text starts.
    bool ImportRows(std::string_view text, int columns, size_t offset = 0, size_t total = 0, size_t firstLine = 1);
    bool FailImport(CsvImportFailure failure);
    bool FailTooLarge(std::uint64_t size);

    SqliteConnection& connection_;
    SecretText recordKey_;
    ProgressSink* progress_;
    std::string lastError_;
    CsvImportCounts counts_;
    CsvImportFailure importFailure_;
    CsvExportFailure exportFailure_;
};

}  // namespace qv
