/*
 * Reads, edits and rewrites the settings file while keeping every line that is not set. Parse
 * splits the bytes into sections, each a list of lines that remember their raw text; Find and Set
 * work on that list, and Serialise writes the raw text back except for entries Set has changed and
 * sections it has added. The free functions wrap a whole load, or a whole load-change-save cycle,
 * in one process-wide std::mutex. Because that mutex is not recursive, IniUpdate's change callback
 * runs with the lock held and must not call IniLoad, IniUpdate or the helpers built on them.
 */
#include "store/support/IniFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "store/files/FileAccess.h"
#include "store/support/DebugLog.h"

namespace qv {
namespace {

// The same six characters isspace takes in the C locale; no byte of a UTF-8 sequence is ever a
// blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower folds only ASCII letters, so any other UTF-8 bytes must be equal for two names to match.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool StartsWith(std::string_view text, char c) { return !text.empty() && text.front() == c; }

bool IsQuoted(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

// Values are read trimmed and with one pair of surrounding quotes removed, so a value that would
// lose something that way is written in quotes.
std::string QuoteValue(const std::string& value) {
    // An empty value reads back as empty without quotes.
    if (value.empty()) return value;
    const bool edgeBlank = IsBlank(value.front()) || IsBlank(value.back());
    // Example: a value written as "x", quotes included, gets a second pair, and reading strips
    // only the outer pair back to "x"; a value with a quote at one end only is written as it is.
    return edgeBlank || IsQuoted(value) ? '"' + value + '"' : value;
}

std::string UnquoteValue(std::string_view raw) {
    std::string_view value = Trim(raw);
    // One pair only, after trimming: the line k = " a " gives " a ", the blanks inside the quotes
    // kept.
    if (IsQuoted(value)) value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The lock every ini access of the process holds.
std::mutex& IniMutex() {
    // A function-local static is built on first use, so it exists before any caller locks it,
    // whatever the order of static initialisation.
    static std::mutex mutex;
    return mutex;
}

// The file's bytes; false when it exists but cannot be read. A missing file reads as empty. Only a
// regular file of this user is read, never through a link: a FIFO there would hold the start for ever,
// and what cannot be read is never replaced by a write either.
bool ReadFileBytes(const std::string& path, std::string* bytes) {
    // Cleared first, so a missing file yields an empty string even when the caller's string held
    // something.
    bytes->clear();
    const int fd = OpenOwnRegularFile(path);
    if (fd < 0) {
        // This is the only failure treated as success: a missing file is an empty settings file,
        // and IniUpdate may go on and write it.
        if (errno == ENOENT) return true;
        DebugLog(std::string("ini: the settings file is left alone: ") + std::strerror(errno));
        return false;
    }
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried. Any other error, and end of file (0), leaves
        // the loop, and only end of file counts as a whole read.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

IniDocument LoadLocked(const std::string& path, bool* readable) {
    std::string bytes;
    // An empty path is never opened and counts as unreadable, so IniUpdate refuses to write and
    // readers get an empty document.
    const bool ok = !path.empty() && ReadFileBytes(path, &bytes);
    if (readable) *readable = ok;
    return ok ? IniDocument::Parse(bytes) : IniDocument();
}

bool SaveLocked(const std::string& path, const IniDocument& doc) {
    const auto slash = path.rfind('/');
    // The folder is made only when the path has one: with no slash the file is in the current
    // folder, and a slash at 0 means the root. When the folder cannot be made, nothing is written.
    if (slash != std::string::npos && slash > 0 && !MakePrivateFolders(path.substr(0, slash))) return false;
    return WritePrivateFile(path, doc.Serialise());
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    // This headerless section holds the lines before the first header. FindSection never matches
    // it, so Find and Set never see keys there, yet Serialise keeps them.
    doc.sections_.push_back(Section{});
    // Every leading mark goes: the writer drops the mark, and one left behind would become the next
    // read's mark and change what the first line says.
    while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        // A line ends at LF, at CR LF, or at a CR alone: the writer refuses both in a value, so no value
        // read can hold one. CRs in a row before an LF are one line end, so a rewrite is stable.
        const auto end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            std::size_t next = end;
            while (next < text.size() && text[next] == '\r') ++next;
            // Example: for "a\r\r\nb", end is 1, the CRs take next to 3, and the LF there makes it
            // 4. For "a\rb", next stops at 2 with no LF and no step. For "a\nb", next equals end,
            // so it steps once past the LF. CRs with no LF after them merge too, so "a\r\rb" gives
            // two lines.
            if (next == end || (next < text.size() && text[next] == '\n')) ++next;
            // min keeps remove_prefix in range when the CRs run to the end of the text.
            text.remove_prefix(std::min(next, text.size()));
        }
        const std::string_view trimmed = Trim(line);
        const auto close = trimmed.find(']');
        // A header is any trimmed line that starts with "[" and holds a "]". The name is what lies
        // between "[" and the first "]", trimmed, and text after it survives only in raw: "[ Cloud
        // ] x" names Cloud.
        if (StartsWith(trimmed, '[') && close != std::string_view::npos) {
            doc.sections_.push_back(
                Section{true, std::string(Trim(trimmed.substr(1, close - 1))), std::string(line), {}});
            continue;
        }
        const auto eq = line.find('=');
        const bool comment = StartsWith(trimmed, ';') || StartsWith(trimmed, '#');
        // The "=" is sought in the untrimmed line, so "  = x" has a blank key part and stays plain
        // text. The key ends at the first "=", so a value may hold more of them.
        if (eq != std::string_view::npos && eq > 0 && !comment && !Trim(line.substr(0, eq)).empty()) {
            doc.sections_.back().lines.push_back(Line{true, std::string(Trim(line.substr(0, eq))),
                                                      UnquoteValue(line.substr(eq + 1)), std::string(line)});
        } else {
            // Blanks, comments and stray text keep only raw and are written back unchanged.
            doc.sections_.back().lines.push_back(Line{false, {}, {}, std::string(line)});
        }
    }
    return doc;
}

std::string IniDocument::Serialise() const {
    std::string out;
    for (const Section& s : sections_) {
        // Every line is written ending in LF, so CR line ends become LF and a last line without a
        // break gains one.
        if (s.hasHeader) out += (s.raw.empty() ? '[' + s.name + ']' : s.raw) + '\n';
        // Only entries Set changed or added lack raw; they are rebuilt as key=value through
        // QuoteValue, with the key spelled as it was read.
        for (const Line& line : s.lines)
            out += (line.isEntry && line.raw.empty() ? line.key + '=' + QuoteValue(line.value) : line.raw) + '\n';
    }
    return out;
}

bool IniDocument::CanSet(std::string_view section, std::string_view key, std::string_view value) {
    // These rules make a line Set writes parse back to the same section, key and value. A "]"
    // would end the header name early, blanks at the ends would be trimmed off, and a line break
    // would split the line. In a key, "=" would move the cut, "[" would make a header, and ";" or
    // "#" a comment. A value may have blanks or quotes at its ends, since QuoteValue protects
    // them.
    const bool sectionOk =
        !HasLineBreak(section) && section.find(']') == std::string_view::npos && Trim(section) == section;
    const bool keyOk = !key.empty() && Trim(key) == key && !HasLineBreak(key) &&
                       key.find('=') == std::string_view::npos && !StartsWith(key, '[') && !StartsWith(key, ';') &&
                       !StartsWith(key, '#');
    return sectionOk && keyOk && !HasLineBreak(value);
}

bool IniDocument::Find(std::string_view section, std::string_view key, std::string* value) const {
    // Only the first section of that name is searched; keys in a later section of the same name
    // are never found.
    const Section* s = FindSection(section);
    if (!s) return false;
    for (const Line& line : s->lines) {
        if (line.isEntry && SameName(line.key, key)) {
            *value = line.value;
            return true;
        }
    }
    return false;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    // The check comes before any change, so a refused call does not even add the section.
    if (!CanSet(section, key, value)) return false;
    Section* s = FindSection(section);
    if (!s) {
        // A new section has no raw, so Serialise writes its header as "[" + section + "]" at the
        // end of the file.
        sections_.push_back(Section{true, std::string(section), {}, {}});
        s = &sections_.back();
    }
    for (Line& line : s->lines) {
        // Only the first matching entry changes, and later duplicates are never returned by Find.
        // Clearing raw loses the line's spacing but keeps the key's spelling.
        if (line.isEntry && SameName(line.key, key)) {
            line.value = std::string(value);
            line.raw.clear();
            return true;
        }
    }
    // New keys go after the section's last entry, before trailing blank lines.
    auto at = s->lines.end();
    while (at != s->lines.begin() && !std::prev(at)->isEntry && Trim(std::prev(at)->raw).empty()) --at;
    // Example: with lines "a=1", "", "", the key goes at index 1, before both blanks. A comment
    // after the last entry is not skipped, so the new key goes after it.
    s->lines.insert(at, Line{true, std::string(key), std::string(value), {}});
    return true;
}

void IniDocument::ClearSection(std::string_view section) {
    // Only the first section of that name is emptied, and its header stays, so Set refills it in
    // place.
    if (Section* s = FindSection(section)) s->lines.clear();
}

void IniDocument::EraseSection(std::string_view section) {
    // Unlike Find and ClearSection, this removes every section of that name, headers and lines;
    // the headerless part is never removed.
    std::erase_if(sections_, [&](const Section& s) { return s.hasHeader && SameName(s.name, section); });
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    for (const Section& s : sections_)
        if (s.hasHeader && SameName(s.name, name)) return &s;
    return nullptr;
}

IniDocument::Section* IniDocument::FindSection(std::string_view name) {
    // The const_cast only takes away the const this call added to reach the shared search.
    return const_cast<Section*>(static_cast<const IniDocument*>(this)->FindSection(name));
}

IniDocument IniLoad(const std::string& path, bool* readable) {
    // The lock is held only for the read; the document returned is the caller's own and later
    // updates do not change it.
    std::lock_guard lock(IniMutex());
    return LoadLocked(path, readable);
}

bool IniUpdate(const std::string& path, const std::function<void(IniDocument&)>& change) {
    std::lock_guard lock(IniMutex());
    bool readable = false;
    // When the file cannot be read, change is never called and nothing is written. Holding the
    // lock from load to save means other threads of this process cannot rewrite the file in
    // between and lose keys.
    IniDocument doc = LoadLocked(path, &readable);
    if (!readable) return false;
    change(doc);
    return SaveLocked(path, doc);
}

std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback) {
    std::string value;
    // A missing file, an unreadable file, an empty path and a missing key all give fallback; a key
    // present with an empty value gives "".
    return IniLoad(path).Find(section, key, &value) ? value : fallback;
}

bool IniParseInt(std::string_view text, int* value) {
    text = Trim(text);
    int base = 10;
    bool negative = false;
    // Hexadecimal only after a bare "0x", and a sign only before decimal, so "-0x10" fails at the
    // "x" and hexadecimal cannot give a negative number.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (StartsWith(text, '+') || StartsWith(text, '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    long long n = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && Lower(c) >= 'a' && Lower(c) <= 'f') digit = Lower(c) - 'a' + 10;
        if (digit < 0) return false;
        n = n * base + digit;
        // The bound INT_MAX + 1 lets "-2147483648" through before it is negated. It also stops n
        // long before long long could overflow, since only one more step of times 16 follows.
        // "2147483648" passes here but fails the range check below.
        if (n > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) n = -n;
    if (n < INT_MIN || n > INT_MAX) return false;
    *value = static_cast<int>(n);
    return true;
}

int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int fallback) {
    int value = 0;
    // IniReadString's default fallback is "", which IniParseInt refuses, so a missing key gives
    // fallback.
    return IniParseInt(IniReadString(path, section, key), &value) ? value : fallback;
}

bool IniWriteStrings(const std::string& path, const std::string& section,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    // Every pair is checked before the file is touched, so Set cannot refuse one later and leave
    // the rest half written. A key repeated in values ends with its last value.
    for (const auto& [key, value] : values)
        if (!IniDocument::CanSet(section, key, value)) return false;
    // An empty values list still loads and rewrites the file, and creates it when it is missing.
    return IniUpdate(path, [&](IniDocument& doc) {
        for (const auto& [key, value] : values) doc.Set(section, key, value);
    });
}

bool IniEraseSection(const std::string& path, const std::string& section) {
    // The file is rewritten even when no section of that name exists.
    return IniUpdate(path, [&](IniDocument& doc) { doc.EraseSection(section); });
}

}  // namespace qv
