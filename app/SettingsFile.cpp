/*
 * Reads and writes the program's ini file. Each SettingsFile method that touches the file takes
 * the shared lock, loads the whole file into an IniDocument, reads or changes entries, and for a
 * change saves the whole document back. Lines that are not understood survive a rewrite, and a
 * file that exists but cannot be read is never written over. Window and editor state travel as one
 * hex value under option/UiState: a fixed little-endian block led by its MD5 digest, checked on
 * read so that a damaged value leaves the defaults in place.
 */
#include "app/SettingsFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <mutex>

#ifdef QUIVRA_HAVE_CLOUD
#include "cloud/IniFile.h"
#include "store/PrivateFiles.h"
#endif

namespace qv {
namespace {

const QString kOption = QStringLiteral("option");
const QString kConfig = QStringLiteral("Config");
const QString kRecent = QStringLiteral("Recent");
constexpr int kDigestSize = 16;
// The 16-byte digest plus the block gives 72 bytes, so the block itself is 56 bytes and a full
// value is 144 hex digits.
constexpr int kStoredSize = kDigestSize + QvUiState::kBlockSize;  // 72
// Stored values must decode to more than 20 bytes; shorter ones are treated as damaged.
constexpr int kMinStoredSize = 20;                                // a value must be longer than this

// One lock for every ini file of the process: reads see a whole file, and two
// read-modify-write cycles never interleave and lose each other's keys. The
// cloud code writes the same file under its own lock, so that one is shared.
std::mutex& IniMutex() {
#ifdef QUIVRA_HAVE_CLOUD
    return IniFileMutex();
#else
    static std::mutex mutex;
    return mutex;
#endif
}

// Section and key names match without regard to case, so "Option" and "option" name the same
// section.
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool HasLineBreak(const QString& text) { return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')); }

// A ']' would end the header early when the file is read back, so such section names are refused.
bool ValidSection(const QString& section) { return !HasLineBreak(section) && !section.contains(QLatin1Char(']')); }

bool ValidKey(const QString& key) {
    const QString trimmed = key.trimmed();
    // A key must carry no edge spaces and no '=' and must not look like a header or comment, or it
    // would read back as something else.
    return !trimmed.isEmpty() && trimmed == key && !HasLineBreak(key) && !key.contains(QLatin1Char('=')) &&
           !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char(';')) && !key.startsWith(QLatin1Char('#'));
}

// Values are read trimmed and with one pair of surrounding quotes removed, so
// a value that would lose something that way is written in quotes.
QString QuoteValue(const QString& value) {
    if (value.isEmpty()) return value;
    const bool edgeSpace = value.front().isSpace() || value.back().isSpace();
    // A value that begins and ends with quotes gets another pair, so "\"x\"" is written as
    // "\"\"x\"\"" and unquoting restores "\"x\"".
    const bool quoted = value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"');
    // Example: " a" is written as "\" a\"", which survives trimming and reads back as " a".
    return (edgeSpace || quoted) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

QString UnquoteValue(const QString& raw) {
    QString value = raw.trimmed();
    if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// An ini file in memory. Lines it does not understand (comments, blanks,
// stray text) are kept as they were, so a rewrite changes only what was set.
class IniDocument {
public:
    // A missing file is an empty document; one that exists but cannot be read
    // clears `ok`, so that no write replaces what could not be seen.
    static IniDocument Load(const QString& path, bool* ok = nullptr) {
        IniDocument doc;
        QFile file(path);
        if (ok) *ok = true;
        if (!file.open(QIODevice::ReadOnly)) {
            // A file that is simply absent leaves ok true; ok turns false only when the file
            // exists but cannot be opened.
            if (ok) *ok = !file.exists();
            return doc;
        }
        QByteArray data = file.readAll();
        // A UTF-8 byte-order mark would otherwise become part of the first line's key.
        if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
        doc.Parse(QString::fromUtf8(data));
        return doc;
    }

    bool Save(const QString& path) const {
        const QFileInfo info(path);
        if (!QDir().mkpath(info.absolutePath())) return false;
        // Owner-only whatever the umask, and never wider than the file already was.
        const QByteArray data = Serialise().toUtf8();
        return qv::WritePrivateFile(QFile::encodeName(path).toStdString(),
                                    std::string_view(data.constData(), size_t(data.size())));
    }

    bool Find(const QString& section, const QString& key, QString* value) const {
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

    bool Set(const QString& section, const QString& key, const QString& value) {
        if (!ValidSection(section) || !ValidKey(key) || HasLineBreak(value)) return false;
        Section* s = FindSection(section);
        if (!s) {
            sections_.append(Section{section, {}});
            s = &sections_.back();
        }
        for (Line& line : s->lines) {
            if (line.isEntry && SameName(line.key, key)) {
                // Only the value changes; the key keeps the spelling it already had in the file.
                line.value = value;
                return true;
            }
        }
        // New keys go after the section's last entry, before trailing blank lines.
        qsizetype at = s->lines.size();
        while (at > 0 && !s->lines[at - 1].isEntry && s->lines[at - 1].raw.trimmed().isEmpty()) --at;
        // New keys land before trailing blank lines, so the blank line that separates sections
        // stays at the section's end.
        s->lines.insert(at, Line{true, key, value, QString()});
        return true;
    }

    // Drops every entry of the section but keeps its place in the file, so a
    // rewritten section does not wander to the end.
    void ClearSection(const QString& section) {
        if (Section* s = FindSection(section)) s->lines.clear();
    }

    void EraseSection(const QString& section) {
        // Every section with a matching name goes, not just the first; the nameless lines before
        // the first header are never removed.
        sections_.removeIf([&](const Section& s) { return !s.name.isNull() && SameName(s.name, section); });
    }

private:
    struct Line {
        bool isEntry = false;
        QString key;
        QString value;
        QString raw;  // the text of a line that is not an entry
    };
    struct Section {
        QString name;  // null for the lines before the first section header
        QList<Line> lines;
    };

    void Parse(const QString& text) {
        // A null-named section collects whatever comes before the first header; it is written back
        // with no header line.
        sections_.append(Section{QString(), {}});
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            // Splitting text that ends with a newline yields a last empty piece, which would
            // otherwise add a blank line on every rewrite.
            if (i == lines.size() - 1 && line.isEmpty()) break;  // the final line break
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
                sections_.append(Section{trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed(), {}});
                // A header with an empty name such as "[]" gets an empty but non-null name, so it
                // is still written back as a header.
                if (sections_.back().name.isNull()) sections_.back().name = QLatin1String("");
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const bool comment = trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
            // An '=' at position 0 or on a comment line makes no entry; such lines are kept as raw
            // text.
            if (eq > 0 && !comment && !line.left(eq).trimmed().isEmpty()) {
                sections_.back().lines.append(Line{true, line.left(eq).trimmed(), UnquoteValue(line.mid(eq + 1)), {}});
            } else {
                sections_.back().lines.append(Line{false, {}, {}, line});
            }
        }
    }

    QString Serialise() const {
        QString out;
        for (const Section& s : sections_) {
            if (!s.name.isNull()) out += QLatin1Char('[') + s.name + QLatin1String("]\n");
            for (const Line& line : s.lines)
                out += line.isEntry ? line.key + QLatin1Char('=') + QuoteValue(line.value) + QLatin1Char('\n')
                                    : line.raw + QLatin1Char('\n');
        }
        return out;
    }

    const Section* FindSection(const QString& name) const {
        for (const Section& s : sections_)
            if (!s.name.isNull() && SameName(s.name, name)) return &s;
        return nullptr;
    }
    Section* FindSection(const QString& name) {
        // Shares the lookup with the const overload; the pointer refers into sections_ and is
        // valid only until sections_ next changes.
        return const_cast<Section*>(static_cast<const IniDocument*>(this)->FindSection(name));
    }

    QList<Section> sections_;
};

void PutLe32(QByteArray& out, int at, uint32_t v) {
    // Least significant byte first: 0x12345678 is stored as the bytes 78 56 34 12.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetLe32(const QByteArray& in, int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

QByteArray Md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

// The block of a stored UiState value, or an empty array when the value is too
// short or its digest does not match. Decoding stops at the first pair that is
// not hexadecimal; a value longer than 72 bytes is cut.
QByteArray BlockOfStoredValue(const QString& hex) {
    const qsizetype n = hex.size() / 2;
    // n counts whole hex pairs, so a trailing odd digit is ignored.
    if (n <= kMinStoredSize) return {};
    QByteArray buffer(kStoredSize, '\0');
    int m = 0;
    for (; m < std::min<qsizetype>(n, kStoredSize); ++m) {
        const int hi = HexDigit(hex[2 * m]);
        const int lo = HexDigit(hex[2 * m + 1]);
        if (hi < 0 || lo < 0) break;
        buffer[m] = static_cast<char>(hi * 16 + lo);
    }
    // If decoding stops early, the digest is checked against only the m - 16 bytes that were
    // decoded, and the block is padded with zero bytes up to 56.
    if (m <= kMinStoredSize) return {};
    if (Md5(buffer.mid(kDigestSize, m - kDigestSize)) != buffer.left(kDigestSize)) return {};
    return buffer.mid(kDigestSize);
}

void ReadUiState(const IniDocument& doc, QvUiState& state) {
    QvUiState defaults;
    // Every block field starts from a default-constructed state, so a missing or damaged value
    // leaves defaults rather than the caller's old values.
    DecodeUiStateBlock(EncodeUiStateBlock(defaults), &state);
    QString stored;
    doc.Find(kOption, QStringLiteral("UiState"), &stored);
    const QByteArray block = BlockOfStoredValue(stored);
    if (!block.isEmpty()) {
        DecodeUiStateBlock(block, &state);
        // The unsigned cast sends negative schemes to the fallback too: a stored -1 becomes
        // 4294967295, which is at least 8, so the scheme becomes 1.
        if (static_cast<uint32_t>(state.colorScheme) >= 8) state.colorScheme = 1;
        if (state.docFontSize == 0 || state.docFontSize > 300) state.docFontSize = 14;
    }
    if (!doc.Find(kConfig, QStringLiteral("TagTitle"), &state.tagTitle)) state.tagTitle.clear();
    // Without a stored Path the database defaults to db.qvdbx inside the data folder.
    if (!doc.Find(kConfig, QStringLiteral("Path"), &state.path)) state.path = DataFilePath(QStringLiteral("db.qvdbx"));
}

bool WriteUiState(IniDocument& doc, const QvUiState& state) {
    const QByteArray block = EncodeUiStateBlock(state);
    const QString hex = QString::fromLatin1((Md5(block) + block).toHex().toUpper());
    bool ok = doc.Set(kOption, QStringLiteral("UiState"), hex);
    // Each Set runs even when an earlier one failed, so the valid values are still written; the
    // result only reports that one was refused.
    ok = doc.Set(kConfig, QStringLiteral("TagTitle"), state.tagTitle) && ok;
    ok = doc.Set(kConfig, QStringLiteral("Path"), state.path) && ok;
    return ok;
}

QString RecentKey(int i) { return QStringLiteral("db%1").arg(i); }

QStringList RecentFiles(const IniDocument& doc) {
    QStringList files;
    for (int i = 0; i < SettingsFile::kRecentCount; ++i) {
        // Keys db0 onward are read in order; missing or empty ones are skipped, so the list has no
        // gaps.
        QString value;
        if (doc.Find(kRecent, RecentKey(i), &value) && !value.isEmpty()) files.append(value);
    }
    return files;
}

}  // namespace

QByteArray EncodeUiStateBlock(const QvUiState& s) {
    QByteArray out(QvUiState::kBlockSize, '\0');
    PutLe32(out, 0, s.marker);
    out[4] = static_cast<char>(s.firstRun);
    out[5] = static_cast<char>(s.reserved5);
    out[6] = static_cast<char>(s.markdown);
    out[7] = static_cast<char>(s.lockEnabled);
    // These nine 32-bit fields fill bytes 8 to 43, four bytes each, in this exact order;
    // DecodeUiStateBlock reads them back in the same order.
    const int32_t ints[] = {s.left,          s.top,           s.width,     s.height,     s.reserved24[0],
                            s.reserved24[1], s.reserved24[2], s.lockValue, s.colorScheme};
    for (int i = 0; i < 9; ++i) PutLe32(out, 8 + 4 * i, static_cast<uint32_t>(ints[i]));
    PutLe32(out, 44, s.docFontSize);
    PutLe32(out, 48, s.docFontColor);
    PutLe32(out, 52, s.docBkColor);
    return out;
}

bool DecodeUiStateBlock(const QByteArray& b, QvUiState* s) {
    // Only a block of exactly the encoded size is accepted; on refusal the state is left
    // untouched.
    if (!s || b.size() != QvUiState::kBlockSize) return false;
    s->marker = GetLe32(b, 0);
    s->firstRun = static_cast<uint8_t>(b[4]);
    s->reserved5 = static_cast<uint8_t>(b[5]);
    s->markdown = static_cast<uint8_t>(b[6]);
    s->lockEnabled = static_cast<uint8_t>(b[7]);
    int32_t* ints[] = {&s->left,          &s->top,           &s->width,     &s->height,     &s->reserved24[0],
                       &s->reserved24[1], &s->reserved24[2], &s->lockValue, &s->colorScheme};
    for (int i = 0; i < 9; ++i) *ints[i] = static_cast<int32_t>(GetLe32(b, 8 + 4 * i));
    s->docFontSize = GetLe32(b, 44);
    s->docFontColor = GetLe32(b, 48);
    s->docBkColor = GetLe32(b, 52);
    return true;
}

QString DocumentsFolder() {
    const QString xdg = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The standard documents location can be empty, in which case ~/Documents is used.
    return xdg.isEmpty() ? QDir(QDir::homePath()).filePath(QStringLiteral("Documents")) : xdg;
}

QString DataFolder() { return QDir(DocumentsFolder()).filePath(QStringLiteral("quivra")); }

QString DataFilePath(const QString& name) { return QDir(DataFolder()).filePath(name); }

QString IniFilePath() { return DataFilePath(QStringLiteral("quivra.ini")); }

bool EnsureDataFolder() { return QDir().mkpath(DataFolder()); }

SettingsFile::SettingsFile() : path_(IniFilePath()) {}

SettingsFile::SettingsFile(const QString& iniPath) : path_(iniPath) {}

bool SettingsFile::LoadSaveUiState(QvUiState& state, bool read) {
    std::lock_guard lock(IniMutex());
    bool readable = false;
    IniDocument doc = IniDocument::Load(path_, &readable);
    if (read) {
        ReadUiState(doc, state);
        // In read mode the state is filled even when the file cannot be read; the result only
        // tells the caller whether the file was seen.
        return readable;
    }
    if (!readable) return false;
    const bool complete = WriteUiState(doc, state);
    // The document is saved even when a value was refused, so the values that were valid still
    // reach the file.
    return doc.Save(path_) && complete;
}

bool SettingsFile::AddRecentFile(const QString& path, bool insert) {
    if (path.isEmpty() || HasLineBreak(path)) return false;
    std::lock_guard lock(IniMutex());
    bool readable = false;
    IniDocument doc = IniDocument::Load(path_, &readable);
    if (!readable) return false;
    QStringList kept;
    for (const QString& file : RecentFiles(doc))
        if (file != path && kept.size() < kRecentCount - 1) kept.append(file);
    // Called with insert false, the path is only removed from the list.
    if (insert) kept.prepend(path);
    doc.ClearSection(kRecent);
    // Clearing keeps the section's place in the file; an empty list drops the header as well.
    if (kept.isEmpty()) doc.EraseSection(kRecent);
    for (int i = 0; i < kept.size(); ++i) doc.Set(kRecent, RecentKey(i), kept[i]);
    return doc.Save(path_);
}

QStringList SettingsFile::ReadRecentFiles() const {
    std::lock_guard lock(IniMutex());
    return RecentFiles(IniDocument::Load(path_));
}

QString SettingsFile::ReadString(const QString& section, const QString& key, const QString& fallback) const {
    std::lock_guard lock(IniMutex());
    QString value;
    // An unreadable or missing file simply yields the fallback.
    return IniDocument::Load(path_).Find(section, key, &value) ? value : fallback;
}

int SettingsFile::ReadInteger(const QString& section, const QString& key, int fallback) const {
    const QString text = ReadString(section, key).trimmed();
    bool ok = false;
    int value = 0;
    // "0x1F" reads as 31 and "42" as 42; text that is neither, including an empty value, yields
    // the fallback.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

bool SettingsFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    // Any non-zero integer reads as true; a value such as "true" is not an integer and yields the
    // fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool SettingsFile::WriteString(const QString& section, const QString& key, const QString& value) {
    return WriteValues(section, {{key, value}});
}

bool SettingsFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool SettingsFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool SettingsFile::WriteValues(const QString& section, const IniValues& values) {
    std::lock_guard lock(IniMutex());
    bool readable = false;
    IniDocument doc = IniDocument::Load(path_, &readable);
    if (!readable) return false;
    for (const auto& [key, value] : values)
        if (!doc.Set(section, key, value)) return false;  // nothing is written when one value cannot be
    return doc.Save(path_);
}

bool SettingsFile::EraseSection(const QString& section) {
    std::lock_guard lock(IniMutex());
    bool readable = false;
    IniDocument doc = IniDocument::Load(path_, &readable);
    if (!readable) return false;
    doc.EraseSection(section);
    return doc.Save(path_);
}

}  // namespace qv
