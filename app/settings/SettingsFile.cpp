/*
 * Persists the workbench's UI state, its recent-files list and single settings in one ini file,
 * going through the IniFile and FileAccess helpers. The UI state's fields are packed into a
 * 56-byte little-endian block, prefixed with its MD5 digest and stored as uppercase hex under
 * option/UiState. On reading, the digest is checked and the defaults are used when it fails.
 * SettingsFile keeps only the file's path. Every call loads or rewrites the file anew, so calls
 * see each other's writes. Texts are stored as UTF-8, and paths are converted with
 * QFile::encodeName before they reach the ini layer.
 */
#include "app/settings/SettingsFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

#include "store/files/FileAccess.h"
#include "store/support/IniFile.h"

namespace qv {
namespace {

const std::string kOption = "option";
const std::string kConfig = "Config";
const std::string kRecent = "Recent";
constexpr int kDigestSize = 16;
constexpr int kStoredSize = kDigestSize + QvUiState::kBlockSize;  // 72
// Counted in decoded bytes, so at least 42 hex characters are needed: 42 gives 21 bytes, while 41
// or 40 give 20 and are refused.
constexpr int kMinStoredSize = 20;                                // a value must be longer than this

// The file holds UTF-8; paths are in the local encoding of file names.
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool Find(const IniDocument& doc, const std::string& section, const std::string& key, QString* value) {
    std::string text;
    if (!doc.Find(section, key, &text)) return false;
    *value = QString::fromStdString(text);
    return true;
}

void PutLe32(QByteArray& out, int at, uint32_t v) {
    // Writes the lowest byte first, so 0x11223344 becomes 44 33 22 11 at out[at..at+3]; the caller
    // must have sized out beyond at+3.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetLe32(const QByteArray& in, int at) {
    uint32_t v = 0;
    // Each char goes through uint8_t first, so a byte such as 0xF0 is not sign-extended into the
    // higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}

// Accepts both letter cases and gives -1 for anything else, which ends decoding in
// BlockOfStoredValue.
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
    // An odd-length value loses its last character, since only whole pairs are counted.
    const qsizetype n = hex.size() / 2;
    if (n <= kMinStoredSize) return {};
    QByteArray buffer(kStoredSize, '\0');
    int m = 0;
    // Decodes at most 72 bytes; anything past that is ignored.
    for (; m < std::min<qsizetype>(n, kStoredSize); ++m) {
        const int hi = HexDigit(hex[2 * m]);
        const int lo = HexDigit(hex[2 * m + 1]);
        if (hi < 0 || lo < 0) break;
        buffer[m] = static_cast<char>(hi * 16 + lo);
    }
    if (m <= kMinStoredSize) return {};
    // The digest covers only the m - 16 bytes actually decoded. With 100 hex characters, m is 50
    // and the digest is taken over 34 bytes.
    if (Md5(buffer.mid(kDigestSize, m - kDigestSize)) != buffer.left(kDigestSize)) return {};
    // Always 56 bytes, because buffer has 72. A shorter value whose digest matches yields a block
    // padded with zeros, which DecodeUiStateBlock accepts.
    return buffer.mid(kDigestSize);
}

void ReadUiState(const IniDocument& doc, QvUiState& state) {
    QvUiState defaults;
    // Resets the block fields to the struct's defaults by round-tripping a default state, leaving
    // tagTitle and path for the lines below.
    DecodeUiStateBlock(EncodeUiStateBlock(defaults), &state);
    QString stored;
    // The result is ignored: when the key is missing, stored stays empty and BlockOfStoredValue
    // returns an empty block.
    Find(doc, kOption, "UiState", &stored);
    const QByteArray block = BlockOfStoredValue(stored);
    if (!block.isEmpty()) {
        DecodeUiStateBlock(block, &state);
        // The unsigned cast sends negative schemes to the fallback too, so only 0 to 7 survive.
        // Defaults are not checked because they are already in range.
        if (static_cast<uint32_t>(state.colorScheme) >= 8) state.colorScheme = 1;
        if (state.docFontSize == 0 || state.docFontSize > 300) state.docFontSize = 14;
    }
    if (!Find(doc, kConfig, "TagTitle", &state.tagTitle)) state.tagTitle.clear();
    if (!Find(doc, kConfig, "Path", &state.path)) state.path = DataFilePath(QStringLiteral("db.qvdbx"));
}

bool WriteUiState(IniDocument& doc, const QvUiState& state) {
    const QByteArray block = EncodeUiStateBlock(state);
    // Digest first, then block, giving 72 bytes or 144 hex characters, the layout
    // BlockOfStoredValue reads back.
    const std::string hex = (Md5(block) + block).toHex().toUpper().toStdString();
    bool ok = doc.Set(kOption, "UiState", hex);
    // ok sits on the right of &&, so every Set still runs after an earlier one fails.
    ok = doc.Set(kConfig, "TagTitle", Utf8(state.tagTitle)) && ok;
    ok = doc.Set(kConfig, "Path", Utf8(state.path)) && ok;
    return ok;
}

// Keys db0 to db4 for kRecentCount 5.
std::string RecentKey(int i) { return "db" + std::to_string(i); }

QStringList RecentFiles(const IniDocument& doc) {
    QStringList files;
    for (int i = 0; i < SettingsFile::kRecentCount; ++i) {
        QString value;
        // Missing or empty keys are skipped, so a gap such as db1 being absent closes up in the
        // returned list.
        if (Find(doc, kRecent, RecentKey(i), &value) && !value.isEmpty()) files.append(value);
    }
    return files;
}

}  // namespace

QByteArray EncodeUiStateBlock(const QvUiState& s) {
    QByteArray out(QvUiState::kBlockSize, '\0');
    PutLe32(out, 0, s.marker);
    // Bytes 4 to 7 hold the four one-byte flags. The nine int32 fields follow from offset 8 and
    // are cast so their two's-complement bits are stored unchanged.
    out[4] = static_cast<char>(s.firstRun);
    out[5] = static_cast<char>(s.reserved5);
    out[6] = static_cast<char>(s.markdown);
    out[7] = static_cast<char>(s.lockEnabled);
    const int32_t ints[] = {s.left,          s.top,           s.width,     s.height,     s.reserved24[0],
                            s.reserved24[1], s.reserved24[2], s.lockValue, s.colorScheme};
    for (int i = 0; i < 9; ++i) PutLe32(out, 8 + 4 * i, static_cast<uint32_t>(ints[i]));
    PutLe32(out, 44, s.docFontSize);
    PutLe32(out, 48, s.docFontColor);
    PutLe32(out, 52, s.docBkColor);
    return out;
}

bool DecodeUiStateBlock(const QByteArray& b, QvUiState* s) {
    // A null state or any size other than 56 returns false before any field is touched.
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
    // Falls back to ~/Documents when Qt reports no documents location.
    return xdg.isEmpty() ? QDir(QDir::homePath()).filePath(QStringLiteral("Documents")) : xdg;
}

QString DataFolder() { return QDir(DocumentsFolder()).filePath(QStringLiteral("quivra")); }

QString DataFilePath(const QString& name) { return QDir(DataFolder()).filePath(name); }

QString IniFilePath() { return DataFilePath(QStringLiteral("quivra.ini")); }

bool EnsureDataFolder() { return MakePrivateFolders(NativePath(DataFolder())); }

void RemoveDataFolderLeftovers() { RemoveStaleTemporaries(NativePath(DataFolder())); }

SettingsFile::SettingsFile() : path_(IniFilePath()) {}

SettingsFile::SettingsFile(const QString& iniPath) : path_(iniPath) {}

bool SettingsFile::LoadSaveUiState(QvUiState& state, bool read) {
    if (read) {
        bool readable = false;
        // state is filled even when the file cannot be read, with defaults and an empty tag title.
        // The return value only tells whether the file was read.
        ReadUiState(IniLoad(NativePath(path_), &readable), state);
        return readable;
    }
    bool complete = false;
    const bool written = IniUpdate(NativePath(path_), [&](IniDocument& doc) { complete = WriteUiState(doc, state); });
    // Succeeds only when the file was written and all three Sets succeeded.
    return written && complete;
}

bool SettingsFile::AddRecentFile(const QString& path, bool insert) {
    // Tries the value under db0 first, so a path the ini cannot hold is refused without opening
    // the file.
    if (path.isEmpty() || !IniDocument::CanSet(kRecent, RecentKey(0), Utf8(path))) return false;
    return IniUpdate(NativePath(path_), [&](IniDocument& doc) {
        QStringList kept;
        for (const QString& file : RecentFiles(doc))
            if (file != path && kept.size() < kRecentCount - 1) kept.append(file);
        if (insert) kept.prepend(path);
        // Clears and renumbers from db0 so that no stale higher key stays behind; an empty list
        // drops the section altogether.
        doc.ClearSection(kRecent);
        if (kept.isEmpty()) doc.EraseSection(kRecent);
        for (int i = 0; i < kept.size(); ++i) doc.Set(kRecent, RecentKey(i), Utf8(kept[i]));
    });
}

QStringList SettingsFile::ReadRecentFiles() const { return RecentFiles(IniLoad(NativePath(path_))); }

QString SettingsFile::ReadString(const QString& section, const QString& key, const QString& fallback) const {
    QString value;
    return Find(IniLoad(NativePath(path_)), Utf8(section), Utf8(key), &value) ? value : fallback;
}

int SettingsFile::ReadInteger(const QString& section, const QString& key, int fallback) const {
    return IniReadInt(NativePath(path_), Utf8(section), Utf8(key), fallback);
}

bool SettingsFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    // Any nonzero integer reads as true, and the fallback travels as 1 or 0.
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
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [key, value] : values) entries.emplace_back(Utf8(key), Utf8(value));
    return IniWriteStrings(NativePath(path_), Utf8(section), entries);
}

bool SettingsFile::EraseSection(const QString& section) { return IniEraseSection(NativePath(path_), Utf8(section)); }

}  // namespace qv
