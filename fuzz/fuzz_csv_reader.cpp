// The CSV reader the import runs, on any file: the decoding, the layout detection and the row reader always
// move forward and stay inside the text, stop only at its end or at a quote that opens a field that does
// not close, and fields written as the export writes them read back exactly as they were.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "store/csv/CsvFileWriter.h"
#include "store/csv/CsvRows.h"
#include "store/csv/CsvText.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    const std::string text = CsvFileText(bytes, pos);
    QV_FUZZ_CHECK(pos <= text.size());
    const int layout = DetectCsvLayout(text, pos);
    QV_FUZZ_CHECK(layout == 0 || layout == 9 || layout == 11);
    QV_FUZZ_CHECK(pos <= text.size());
    CsvRow row;
    CsvRead read = CsvRead::kRow;
    for (size_t before = pos; (read = ReadCsvRow(text, pos, row)) == CsvRead::kRow; before = pos) {
        QV_FUZZ_CHECK(pos > before && pos <= text.size());
    }
    // The reading ends at the end of the text, or at the quote that opens a field that does not close.
    QV_FUZZ_CHECK(read == CsvRead::kEnd ? pos >= text.size() : pos < text.size() && text[pos] == '"' && row.empty());

    // A row of quoted fields (the pieces of the input, as UTF-8 the decoding made of them), written as the
    // export writes them, reads back as those fields, each with the blank the export adds after a trailing
    // backslash, and the import's removal of that blank gives back the text that was written.
    fuzz::Pieces pieces(data, size);
    CsvRow written, fields;
    std::string line;
    while (!pieces.Empty() && fields.size() < 12) {
        size_t start = 0;
        std::string field = CsvFileText(std::string(pieces.Next()), start).substr(start);
        line += line.empty() ? "\"" : ",\"";
        AppendEscapedCsvField(line, field, true);
        line += "\"";
        fields.push_back(NeedsBackslashGuard(field) ? field + " " : field);
        written.push_back(std::move(field));
    }
    if (fields.empty()) return 0;
    line += "\r\n";
    pos = 0;
    QV_FUZZ_CHECK(ReadCsvRow(line, pos, row) == CsvRead::kRow);
    QV_FUZZ_CHECK(row == fields);
    QV_FUZZ_CHECK(pos == line.size());
    for (size_t i = 0; i < row.size(); ++i) {
        DropBackslashGuard(row[i]);
        QV_FUZZ_CHECK(row[i] == written[i]);
    }
    return 0;
}
