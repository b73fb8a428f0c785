// The CSV reader on any file: the format detection and the row reader always move forward and
// stay inside the text, stop only at its end or at a quote that opens a field that does not close,
// and quoted fields read back exactly as they were written.
#include <cstdint>
#include <string>

#include "codec/Text.h"
#include "fuzz/FuzzSupport.h"
#include "store/CsvFileWriter.h"
#include "store/QvImportData.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CsvTextReader reader = CsvTextReader::FromBytes(bytes);
    const int format = QvImportData::DetectCsvFormat(reader);
    QV_FUZZ_CHECK(format == 0 || format == 9 || format == 11);
    const std::u16string_view rest = reader.Rest();
    size_t pos = 0;
    CsvRow row;
    CsvRead read = CsvRead::kRow;
    for (size_t before = pos; (read = QvImportData::ReadCsvRow(rest, pos, row)) == CsvRead::kRow; before = pos) {
        QV_FUZZ_CHECK(pos > before && pos <= rest.size());
    }
    // The reading ends at the end of the text, or at the quote that opens a field that does not close.
    QV_FUZZ_CHECK(read == CsvRead::kEnd ? pos >= rest.size() : pos < rest.size() && rest[pos] == u'"' && row.empty());

    // A row of quoted fields (the pieces of the input), written as the export writes them, reads
    // back as those fields, each with the blank the export adds after a trailing backslash, and the
    // import's removal of that blank gives back the text that was written.
    fuzz::Pieces pieces(data, size);
    CsvRow written, fields;
    Text line;
    while (!pieces.Empty() && fields.size() < 12) {
        const Text field = Utf8ToUtf16(pieces.Next());
        line += (line.empty() ? u"\"" : u",\"") + QvImportData::EscapeCsvField(field) + u"\"";
        written.push_back(field);
        fields.push_back(NeedsBackslashGuard<char16_t>(field) ? field + u" " : field);
    }
    if (fields.empty()) return 0;
    line += u"\r\n";
    pos = 0;
    QV_FUZZ_CHECK(QvImportData::ReadCsvRow(line, pos, row) == CsvRead::kRow);
    QV_FUZZ_CHECK(row == fields);
    QV_FUZZ_CHECK(pos == line.size());
    for (size_t i = 0; i < row.size(); ++i) {
        std::string text = Utf16ToUtf8(row[i]);
        DropBackslashGuard(text);
        QV_FUZZ_CHECK(text == Utf16ToUtf8(written[i]));
    }
    return 0;
}
