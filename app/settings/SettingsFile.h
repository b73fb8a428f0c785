// The workbench's settings: the persistent UI state block and the ini file
// quivra.ini in the data folder, in QString terms over store/support/IniFile, whose
// one process-wide lock also serialises the cloud module's writes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qv {

// Stored as a 56-byte little-endian block (in field order, offsets in the
// comments) followed by the two texts, which live in the Config section.
struct QvUiState {
    static constexpr int kBlockSize = 56;

    uint32_t marker = 0xDCABEF98u;        // 0: written with the block, never tested
    uint8_t firstRun = 1;                 // 4
    uint8_t reserved5 = 0;                // 5
    uint8_t markdown = 1;                 // 6
    uint8_t lockEnabled = 0;              // 7
    int32_t left = 0;                     // 8
    int32_t top = 0;                      // 12
    int32_t width = 0;                    // 16
    int32_t height = 0;                   // 20
    int32_t reserved24[3] = {0, 0, 0};    // 24
    int32_t lockValue = 0;                // 36: units of 30 seconds, 0 = no idle lock
    int32_t colorScheme = 1;              // 40: 0 Custom, 1 White ... 7 Grey
    uint32_t docFontSize = 14;            // 44
    uint32_t docFontColor = 0xFF000000u;  // 48: ARGB
    uint32_t docBkColor = 0xFFFFFFFFu;    // 52: ARGB

    QString tagTitle;
    QString path;
};

QByteArray EncodeUiStateBlock(const QvUiState& state);
// Takes the block fields from exactly kBlockSize bytes; other sizes change nothing.
bool DecodeUiStateBlock(const QByteArray& block, QvUiState* state);

// The user's documents folder: the XDG documents folder, else ~/Documents.
QString DocumentsFolder();
// documents/quivra; nothing creates it but EnsureDataFolder and the first ini write.
QString DataFolder();
QString DataFilePath(const QString& name);
QString IniFilePath();
// Makes the data folder and each missing folder above it, only the user's (0700) whatever the umask, each
// new one synced into its parent; a folder that exists is left as it is. False (nothing made) with errno.
bool EnsureDataFolder();
// Removes from the data folder what work the program was doing when it was killed left there.
void RemoveDataFolderLeftovers();

using IniValues = QList<QPair<QString, QString>>;

class SettingsFile {
public:
    static constexpr int kRecentCount = 5;

    SettingsFile();  // the file of IniFilePath()
    explicit SettingsFile(const QString& iniPath);

    const QString& FilePath() const { return path_; }

    // read: the block is taken from option/UiState when its digest matches,
    // else it falls back to the defaults; the texts are read in any case.
    // write: option/UiState, Config/TagTitle and Config/Path in one file write.
    bool LoadSaveUiState(QvUiState& state, bool read = true);

    // insert: path goes first; otherwise it is removed. At most five entries,
    // most recent first, no duplicates (exact comparison).
    bool AddRecentFile(const QString& path, bool insert);
    QStringList ReadRecentFiles() const;

    // Thread-safe single-key access, for the Notify, Update and Cloud sections.
    // Section and key names match ignoring ASCII case, as ini files usually do.
    QString ReadString(const QString& section, const QString& key, const QString& fallback = QString()) const;
    int ReadInteger(const QString& section, const QString& key, int fallback = 0) const;
    bool ReadBool(const QString& section, const QString& key, bool fallback = false) const;
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    // Several keys of one section in one file write, in the given order.
    bool WriteValues(const QString& section, const IniValues& values);
    bool EraseSection(const QString& section);

private:
    QString path_;
};

}  // namespace qv
