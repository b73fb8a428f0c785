// quivra.ini: the one reader and writer of the settings file, for the workbench and the cloud code.
// UTF-8 bytes; every line that is not set (comments, blanks, stray text, other keys) is written back
// as it was read, so a rewrite changes only what was set. Section and key names match ignoring ASCII case. The cloud
// code writes from worker threads while the main thread writes the settings, so every file access
// below holds one process-wide lock: reads see a whole file and two read-modify-write cycles never
// lose each other's keys.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class IniDocument {
public:
    static IniDocument Parse(std::string_view text);
    std::string Serialise() const;

    // Whether Set would take these: no line breaks anywhere, no "]" in the section; a key without
    // blanks at its ends, without "=", not starting with "[", ";" or "#".
    static bool CanSet(std::string_view section, std::string_view key, std::string_view value);

    // The value of the first such key of the first such section.
    bool Find(std::string_view section, std::string_view key, std::string* value) const;
    // Replaces the key's value, or adds the key after the section's last entry (the section at the
    // end of the file when there is none). False, and nothing changed, when CanSet refuses.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Drops every line of the section but keeps its place, so a rewritten section does not wander.
    void ClearSection(std::string_view section);
    void EraseSection(std::string_view section);

private:
    struct Line {
        bool isEntry = false;
        std::string key;
        std::string value;
        std::string raw;  // the line as read; empty for an entry that was set
    };
    struct Section {
        bool hasHeader = false;  // false only for the lines before the first header
        std::string name;
        std::string raw;  // the header line as read; empty for a new section
        std::vector<Line> lines;
    };

    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);

    std::vector<Section> sections_;
};

// The file as it is now. A missing file is an empty document; one that exists but cannot be read
// clears *readable, so that no write replaces what could not be seen. Only a regular file of this user
// is read: a link, a FIFO, a device, a folder or another user's file at path counts as unreadable.
IniDocument IniLoad(const std::string& path, bool* readable = nullptr);

// Loads the file, lets change edit it and writes it back, all under the lock: owner-only, through
// a synced temporary renamed over the file, never wider than the file was; the folder is made when
// missing, private to the user (0700). False, with the file as it was, when it cannot be read or written.
bool IniUpdate(const std::string& path, const std::function<void(IniDocument&)>& change);

// Trimmed, with one pair of surrounding quotes taken off; fallback when the key is missing.
std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback = {});
// Decimal, or hexadecimal after "0x"; fallback when missing, not a number or out of range.
int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int fallback);
bool IniParseInt(std::string_view text, int* value);

// Sets each key of the section in order, in one rewrite. Nothing is written when one of them
// cannot be set (CanSet) or the file cannot be read.
bool IniWriteStrings(const std::string& path, const std::string& section,
                     const std::vector<std::pair<std::string, std::string>>& values);
bool IniEraseSection(const std::string& path, const std::string& section);

}  // namespace qv
