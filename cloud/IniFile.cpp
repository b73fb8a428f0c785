/*
 * Reads and rewrites single keys of an INI-style file and keeps every line it does not touch. Each
 * read scans the whole file again through ReadLines and tracks which section the scan is in. A
 * write reads all lines, edits or inserts each key in memory, then writes the whole text back
 * once. Each public call holds IniFileMutex() for its whole scan or rewrite, so a write's
 * read-modify-write cannot interleave with another caller that takes the same mutex.
 */
#include "cloud/IniFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/PrivateFiles.h"

namespace qv {
namespace {

// Strips spaces, tabs and carriage returns at both ends; a line holding only those gives an empty
// string.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A missing or unreadable file gives no lines, so reads fall back and a write starts from nothing.
// Each line loses its trailing CR and the first line loses a UTF-8 byte-order mark, so a rewrite
// puts out LF endings without the mark.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (!lines.empty() && lines.front().rfind("\xEF\xBB\xBF", 0) == 0) lines.front().erase(0, 3);
    return lines;
}

// "[name]" gives name; anything else gives false.
bool SectionOf(const std::string& line, std::string& name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    name = Trim(t.substr(1, t.size() - 2));
    return true;
}

// Splits at the first '=', so a value may hold more '='; a key starting with ';' or '#' is a
// comment, so "; a=b" is not a key.
bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return !key.empty() && key[0] != ';' && key[0] != '#';
}

}  // namespace

// A function-local static is built once, thread-safely, on first use. std::mutex is not recursive,
// so a caller holding it must not call the read or write functions here.
std::mutex& IniFileMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback) {
    std::lock_guard lock(IniFileMutex());
    bool inSection = false;
    for (const auto& line : ReadLines(path)) {
        std::string name, k, v;
        if (SectionOf(line, name)) {
            inSection = SameName(name, section);
        } else if (inSection && KeyOf(line, k, v) && SameName(k, key)) {
            return v;
        }
    }
    return fallback;
}

int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int fallback) {
    const std::string text = IniReadString(path, section, key);
    if (text.empty()) return fallback;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Anything but a whole decimal number in int range gives the fallback: "12x" stops strtoll at
    // 'x', and "3000000000" is above INT_MAX.
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) return fallback;
    return static_cast<int>(value);
}

bool IniWriteStrings(const std::string& path, const std::string& section,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    if (path.empty()) return false;
    std::lock_guard lock(IniFileMutex());
    std::vector<std::string> lines = ReadLines(path);
    // Each pair rescans the lines, so a key inserted for an earlier pair is found and overwritten;
    // with the same key twice, the last value stays.
    for (const auto& [key, value] : values) {
        bool inSection = false;
        bool done = false;
        std::size_t sectionEnd = lines.size();
        bool sectionFound = false;
        for (std::size_t i = 0; i < lines.size() && !done; ++i) {
            std::string name, k, v;
            if (SectionOf(lines[i], name)) {
                // The next header ends the first matching section, so a later section of the same
                // name is never searched, and new keys go into the first.
                if (inSection) {
                    sectionEnd = i;
                    break;
                }
                inSection = SameName(name, section);
                if (inSection) sectionFound = true;
            } else if (inSection && KeyOf(lines[i], k, v) && SameName(k, key)) {
                lines[i] = k + "=" + value;
                done = true;
            }
        }
        if (done) continue;
        if (!sectionFound) {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back("[" + section + "]");
            sectionEnd = lines.size();
        }
        // Keep the new key next to its section's other keys, before any blank lines.
        while (sectionEnd > 0 && Trim(lines[sectionEnd - 1]).empty()) --sectionEnd;
        // With "[Notify]", "A=1", "", "[Update]" and a new key B, sectionEnd is 3. It backs over
        // the blank line to 2, so B=2 lands right after A=1.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), key + "=" + value);
    }
    std::ostringstream text;
    for (const auto& line : lines) text << line << "\n";

    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // Owner-only, through a synced temporary renamed over the file: a crash never leaves half a
    // settings file, and a rewrite never widens the file's mode.
    return WritePrivateFile(path, text.str());
}

}  // namespace qv
