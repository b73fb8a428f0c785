#include "store/CsvFileWriter.h"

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
    if (!Room(2 * text.size() + 1)) return false;
    for (const char c : text) {
        buffer_.push_back(c);
        if (c == '"') buffer_.push_back(c);
    }
    if (guardBackslash && NeedsBackslashGuard(text)) buffer_.push_back(' ');
    return true;
}

void DropBackslashGuard(std::string& field) {
    if (!field.empty() && field.back() == ' ' &&
        NeedsBackslashGuard(std::string_view(field).substr(0, field.size() - 1))) {
        field.pop_back();
    }
}

bool CsvFileWriter::Commit() { return Flush() && file_.Commit(); }

}  // namespace qv
