// A CSV file's bytes as the text the import reads: one UTF-8 text, whatever encoding its byte-order mark
// names, read whole from a regular file of a size this machine can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/files/FileAccess.h"

namespace qv {

// The whole of the regular file at path; anything else is refused before a byte is read (failure says
// why). A file of more than limit bytes is refused too, with failure left kNone and size its size; the
// reading stops at the limit should the file grow meanwhile.
bool ReadCsvFile(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& size,
                 FileFailure& failure);

// The file's text in UTF-8 from start on: a byte-order mark decides the encoding (UTF-8, UTF-16 little- or
// big-endian; UTF-8 without one). A well-formed UTF-8 file is handed back in its own storage, its mark
// skipped by start; otherwise ill-formed sequences become U+FFFD, and zero bytes stay, as do the texts after
// them.
std::string CsvFileText(std::string bytes, std::size_t& start);

// The longest start of text of at most limit bytes that ends on a character's end.
std::string_view ClipUtf8(std::string_view text, std::size_t limit);

}  // namespace qv
