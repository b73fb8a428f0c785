#include "store/csv/CsvFileWriter.h"

namespace qv {

CsvFileWriter::CsvFileWriter() { buffer_.reserve(kBufferBytes); }

CsvFileWriter::~CsvFileWriter() { WipeText(buffer_); }

bool CsvFileWriter::Flush() {
    const bool written = buffer_.empty() || file_.Write(buffer_);
    // Nothing that went out stays behind: the buffer's bytes are written over before the next row.
    WipeText(buffer_);
    return written;
}

bool CsvFileWriter::Room(std::size_t bytes) {
    if (buffer_.size() + bytes <= buffer_.capacity()) return true;
    if (!Flush()) return false;
    // A field larger than the buffer: the empty, wiped buffer is given up for one that holds it, so the
    // block left behind holds nothing.
    if (bytes > buffer_.capacity()) {
        std::string larger;
        larger.reserve(bytes);
        buffer_.swap(larger);
        WipeText(larger);
    }
    return true;
}

bool CsvFileWriter::Append(std::string_view text) {
    if (!Room(text.size())) return false;
    buffer_.append(text);
    return true;
}

bool CsvFileWriter::AppendEscaped(std::string_view text, bool guardBackslash) {
    // Room for the most escaping can add: the buffer never grows while it holds a row.
    if (!Room(2 * text.size() + 1)) return false;
    AppendEscapedCsvField(buffer_, text, guardBackslash);
    return true;
}

void AppendEscapedCsvField(std::string& out, std::string_view text, bool guardBackslash) {
    for (const char c : text) {
        out.push_back(c);
        if (c == '"') out.push_back(c);
    }
    if (guardBackslash && NeedsBackslashGuard(text)) out.push_back(' ');
}

std::string EscapeCsvField(std::string_view text, bool guardBackslash) {
    std::string out;
    out.reserve(2 * text.size() + 1);
    AppendEscapedCsvField(out, text, guardBackslash);
    return out;
}

void DropBackslashGuard(std::string& field) {
    if (!field.empty() && field.back() == ' ' &&
        NeedsBackslashGuard(std::string_view(field).substr(0, field.size() - 1))) {
        field.pop_back();
    }
}

bool CsvFileWriter::Commit() { return Flush() && file_.Commit(); }

}  // namespace qv
