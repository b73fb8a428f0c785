#include "store/csv/CsvRows.h"

#include <algorithm>

namespace qv {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The next line without its line end (CR, LF or CR LF); the empty text at the end.
std::string_view ReadLineAt(std::string_view text, size_t& pos) {
    const size_t start = pos;
    while (pos < text.size() && !IsLineEnd(text[pos])) {
        ++pos;
    }
    const auto line = text.substr(start, pos - start);
    if (pos < text.size()) {
        if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
            ++pos;
        }
        ++pos;
    }
    return line;
}

}  // namespace

int DetectCsvLayout(std::string_view text, size_t& pos) {
    auto commas = [](std::string_view line) { return std::count(line.begin(), line.end(), ','); };
    const auto first = commas(ReadLineAt(text, pos));
    if (first == 10) {
        return 11;
    }
    if (first == 2) {
        return commas(ReadLineAt(text, pos)) == 8 ? 9 : 0;
    }
    return 0;
}

CsvRead ReadCsvRow(std::string_view text, size_t& pos, CsvRow& row) {
    row.clear();
    const size_t n = text.size();
    if (pos >= n) {
        return CsvRead::kEnd;
    }
    auto skipBlanks = [&] {
        while (pos < n && IsCsvBlankInRow(text[pos])) {
            ++pos;
        }
    };
    skipBlanks();
    while (pos < n) {
        const char c = text[pos];
        if (IsLineEnd(c)) {
            pos += (c == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
            break;
        }
        std::string field;
        if (c == '"') {
            const size_t open = pos;
            bool closed = false;
            ++pos;
            while (pos < n) {
                const size_t close = text.find('"', pos);
                if (close == std::string_view::npos) {
                    break;
                }
                field.append(text.substr(pos, close - pos));
                pos = close + 1;
                if (pos < n && text[pos] == '"') {
                    field.push_back('"');
                    ++pos;
                } else {
                    closed = true;
                    break;
                }
            }
            skipBlanks();
            // A quote that never closes, or closes before more text of the field, is stray: where the
            // rows that follow begin can no longer be told, so no guess is made.
            if (!closed || (pos < n && text[pos] != ',' && !IsLineEnd(text[pos]))) {
                pos = open;
                row.clear();
                return CsvRead::kOpenQuote;
            }
        } else {
            // Runs to the next comma or line end, inner blanks kept ("My bank account"), as
            // spreadsheets and most tools write it; blanks before the comma are not part of it.
            const size_t start = pos;
            while (pos < n && text[pos] != ',' && !IsLineEnd(text[pos])) {
                ++pos;
            }
            size_t end = pos;
            while (end > start && IsCsvBlankInRow(text[end - 1])) {
                --end;
            }
            field.assign(text.substr(start, end - start));
        }
        row.push_back(std::move(field));
        skipBlanks();
        if (pos < n && text[pos] == ',') {
            ++pos;
            skipBlanks();
            if (pos >= n || IsLineEnd(text[pos])) {
                row.emplace_back();
            }
        }
    }
    return CsvRead::kRow;
}

size_t CsvLineBreaks(std::string_view text, size_t from, size_t to) {
    size_t breaks = 0;
    for (size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++breaks;
        }
    }
    return breaks;
}

}  // namespace qv
