// CSV export and import of a whole collection: the nine-column layout that the export writes and the
// eleven-column layout that is read as well. The file's text comes from CsvText, its rows from CsvRows;
// the export goes through CsvFileWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/Text.h"
#include "store/engine/SecretBytes.h"
#include "store/files/FileAccess.h"

namespace qv {

class SqliteConnection;
class ProgressSink;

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

    // The error of the last failed export or import, for the debug log and tests.
    const std::string& LastError() const { return lastError_; }
    // The rows of the last import; all zero when it failed, but for kNoRow, where they say why.
    const CsvImportCounts& Counts() const { return counts_; }
    // Why the last import stored nothing; kNone after one that committed.
    const CsvImportFailure& ImportFailure() const { return importFailure_; }
    // Why the last export wrote no file.
    const CsvExportFailure& ExportFailure() const { return exportFailure_; }

private:
    // text is well-formed UTF-8 (zero bytes allowed); offset is where it starts in the file's text, total
    // that text's size, for the progress; firstLine the line of the file at which text starts.
    bool ImportRows(std::string_view text, int columns, size_t offset, size_t total, size_t firstLine);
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
