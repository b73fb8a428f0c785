// The rows of a CSV text in UTF-8, as the import reads them: the header lines that tell the layout, then
// one row of fields at a time. Every character the rules name is ASCII, which no multi-byte sequence
// holds, so the bytes are read as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using CsvRow = std::vector<std::string>;

// What reading a row found.
enum class CsvRead {
    kRow,
    kEnd,        // no text left
    kOpenQuote,  // a quoted field that is not closed where a field ends: the rest of the file cannot be told apart
};

// 11, 9 or 0 (not recognised) from the comma counts of the header lines: 10 on the first line is the older
// layout; 2 on the first and 8 on the second is the export's. pos is moved past the lines read.
int DetectCsvLayout(std::string_view text, std::size_t& pos);

// Reads the row that starts at pos and moves pos past its line end. A quoted field runs to its closing
// quote (a doubled quote is one quote), so line breaks and quotes inside it never end the row; only blanks
// may stand between the closing quote and the comma or line end after it. Any other field runs to the next
// comma or line end and keeps its inner blanks. Outside quotes a comma separates fields, blanks and control
// characters around fields are skipped and a comma at the end of the row adds an empty field. A blank line
// gives an empty row. kOpenQuote leaves pos at the quote that opens the field in question.
CsvRead ReadCsvRow(std::string_view text, std::size_t& pos, CsvRow& row);

// The line breaks (CR LF, LF or CR) in text between from and to.
std::size_t CsvLineBreaks(std::string_view text, std::size_t from, std::size_t to);

// Blanks and control characters: what the reader skips around fields; in a row, all but the line ends.
inline bool IsCsvBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
inline bool IsCsvBlankInRow(char c) { return IsCsvBlank(c) && c != '\r' && c != '\n'; }

}  // namespace qv
