// The export's way to its file. Rows of plain text go through one buffer to a private file (PrivateFiles)
// as they are made: the buffer is written out whenever it is full, never grows by copying what it holds,
// and is wiped when the export ends, however it ends. No copy of the whole file is ever held in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/engine/SecretBytes.h"
#include "store/files/FileAccess.h"

namespace qv {

class CsvFileWriter {
public:
    static constexpr std::size_t kBufferBytes = 1 << 16;

    CsvFileWriter();
    ~CsvFileWriter();
    CsvFileWriter(const CsvFileWriter&) = delete;
    CsvFileWriter& operator=(const CsvFileWriter&) = delete;

    bool Open(const std::string& path) { return file_.Open(path); }
    // Each false when the file could not be written; Failure() says why.
    bool Append(std::string_view text);
    // text with every double quote doubled; with guardBackslash, one blank more where NeedsBackslashGuard.
    bool AppendEscaped(std::string_view text, bool guardBackslash);
    // What is left in the buffer written, the file synced and given its name.
    bool Commit();

    const FileFailure& Failure() const { return file_.Failure(); }

private:
    bool Room(std::size_t bytes);
    bool Flush();

    PrivateFileWriter file_;
    std::string buffer_;
};

// A field whose text ends with a backslash, blanks after it or not, is written with one blank more: some
// readers take a backslash before the closing quote as an escape. The import takes exactly that blank
// away again (DropBackslashGuard), so every text comes back as it was written.
inline bool NeedsBackslashGuard(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return end > 0 && text[end - 1] == '\\';
}

// text added to out as the export writes a field between its quotes: every double quote doubled; with
// guardBackslash, one blank more where NeedsBackslashGuard. Adds at most twice the text's size and one.
void AppendEscapedCsvField(std::string& out, std::string_view text, bool guardBackslash);
// The same as a text of its own.
std::string EscapeCsvField(std::string_view text, bool guardBackslash = true);

// The blank the export added after a field's trailing backslash, taken away.
void DropBackslashGuard(std::string& field);

}  // namespace qv
