/*
 * Builds, writes and reads back the freedesktop files for the program: the autostart entry, the
 * application entry that claims the database mime type, the shared-mime-info package and a desktop
 * launcher. Every Exec value goes through QuoteExecArgument and then EscapeValue. ExecProgramOf
 * undoes both in reverse order, so IsAutoStartOn can compare the stored program with the running
 * path. WriteFileType writes the mime package before the application entry, and FileTypeRegistered
 * wants both.
 */
#include "app/platform/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace qv {

namespace {
constexpr char kIconName[] = "quivra";
constexpr char kDescription[] = "Quivra database";

QString GenericData() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }
QString GenericConfig() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

// The string-value escapes of the desktop entry format, applied over an already quoted Exec value.
QString EscapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    // Only the backslash and three control characters change. A quote mark keeps the backslash
    // QuoteExecArgument gave it, and that backslash is doubled here: a path a\b is "a\\b" after
    // quoting and "a\\\\b" in the file.
    for (QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Also reads \s, which EscapeValue never writes but other writers of an entry may. A backslash
// before any other character yields that character, and a lone backslash at the very end is kept.
QString UnescapeValue(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            default:
                out += next;
        }
    }
    return out;
}

// QSaveFile renames its temporary file over the target only in commit, so a failed write leaves
// any earlier file as it was. The execute bits are added after the commit, and their outcome is
// not reported.
bool WriteTextFile(const QString& path, const QString& text, bool executable = false) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    if (!file.commit()) return false;
    if (executable) {
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    return true;
}

QString ReadTextFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A single-line value: line breaks would start a new key.
QString OneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

// Installs the icon once: an icon already in place is left alone, and nothing happens when the
// resource is missing. The copy gets mode 0644.
void InstallIcon() {
    const QString target = GenericData() + QStringLiteral("/icons/hicolor/scalable/apps/quivra.svg");
    if (QFile::exists(target) || !QFile::exists(QStringLiteral(":/icons/quivra.svg"))) return;
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (QFile::copy(QStringLiteral(":/icons/quivra.svg"), target))
        QFile::setPermissions(
            target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}
}  // namespace

// A program not found on PATH is skipped silently, and a started one is never waited for.
void RunDetached(const QString& program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (!path.isEmpty()) QProcess::startDetached(path, arguments);
}

QString AutostartFilePath() {
    return GenericConfig() + QStringLiteral("/autostart/") + QLatin1String(kDesktopFileName);
}
QString ApplicationEntryPath() {
    return GenericData() + QStringLiteral("/applications/") + QLatin1String(kDesktopFileName);
}
QString MimeDatabaseFolder() { return GenericData() + QStringLiteral("/mime"); }
QString MimePackagePath() { return MimeDatabaseFolder() + QStringLiteral("/packages/quivra.xml"); }
QString DesktopFolderPath() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

// Percent signs are doubled first, so only field codes appended later, such as %f, stay field
// codes. Example: /opt/q50% becomes /opt/q50%% unquoted, while /opt/my app/quivra gets double
// quotes for its space.
QString QuoteExecArgument(const QString& argument) {
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
    QString text = argument;
    text.replace(QLatin1Char('%'), QLatin1String("%%"));
    bool needsQuotes = text.isEmpty();
    for (QChar c : text) needsQuotes = needsQuotes || kReserved.contains(c);
    if (!needsQuotes) return text;
    QString quoted = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// Takes the first Exec key of the [Desktop Entry] group only, skipping keys in any other group.
// The key is trimmed before the match, so "Exec = x" counts but "Exec[de]" does not.
QString ExecProgramOf(const QString& entryText) {
    bool inEntry = false;
    QString exec;
    bool found = false;
    for (const QString& rawLine : entryText.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed() != QLatin1String("Exec")) continue;
        // The string escapes come off before the quoting, the reverse of building: "a\\\\b" in
        // quotes becomes "a\\b", and the quote loop then yields a\b.
        exec = UnescapeValue(line.mid(eq + 1).trimmed());
        found = true;
        break;
    }
    if (!found) return {};
    QString program;
    if (exec.startsWith(QLatin1Char('"'))) {
        qsizetype i = 1;
        for (; i < exec.size() && exec[i] != QLatin1Char('"'); ++i) {
            if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
            program += exec[i];
        }
        if (i >= exec.size()) return {};  // unterminated quote
    } else {
        program = exec.section(QLatin1Char(' '), 0, 0);
    }
    // Undoes the doubling, so /opt/q50%% compares equal to /opt/q50%.
    return program.replace(QLatin1String("%%"), QLatin1String("%"));
}

QString AutostartEntryText(const QString& exePath) {
    return QStringLiteral(
               "[Desktop Entry]\nType=Application\nName=Quivra\nExec=%1\nIcon=%2\nTerminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(EscapeValue(QuoteExecArgument(exePath)), QLatin1String(kIconName));
}

// The %f after the quoted program is the field code through which the session passes one opened
// file.
QString ApplicationEntryText(const QString& exePath) {
    return QStringLiteral(
               "[Desktop Entry]\nType=Application\nName=Quivra\nComment=%1\nExec=%2 %f\nIcon=%3\n"
               "Terminal=false\nMimeType=%4;\n")
        .arg(QLatin1String(kDescription), EscapeValue(QuoteExecArgument(exePath)), QLatin1String(kIconName),
             QLatin1String(kDatabaseMimeType));
}

QString MimePackageText() {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>%2</comment>\n"
               "    <glob pattern=\"*.qvdbx\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(QLatin1String(kDatabaseMimeType), QLatin1String(kDescription));
}

// Path makes the executable's folder the working folder. Name and folder are made single-line
// before escaping.
QString LauncherEntryText(const QString& exePath, const QString& name) {
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nPath=%3\nIcon=%4\nTerminal=false\n")
        .arg(EscapeValue(OneLine(name)), EscapeValue(QuoteExecArgument(exePath)),
             EscapeValue(OneLine(QFileInfo(exePath).absolutePath())), QLatin1String(kIconName));
}

bool IsAutoStartOn(const QString& exePath) {
    const QString path = AutostartFilePath();
    // Counts as on only when the entry's program is exactly this executable; an entry written for
    // another path counts as off.
    if (exePath.isEmpty() || !QFileInfo(path).isFile()) return false;
    return ExecProgramOf(ReadTextFile(path)) == exePath;
}

void SetAutoStart(bool on, const QString& exePath) {
    const QString path = AutostartFilePath();
    if (on) {
        if (!exePath.isEmpty()) WriteTextFile(path, AutostartEntryText(exePath));
    } else if (QFileInfo::exists(path)) {
        QFile::remove(path);
    }
}

bool FileTypeRegistered() {
    if (!QFileInfo(MimePackagePath()).isFile()) return false;
    const QString entry = ReadTextFile(ApplicationEntryPath());
    return entry.contains(QStringLiteral("MimeType=") + QLatin1String(kDatabaseMimeType));
}

// Stops at the first file that cannot be written. The icon and helper runs are not checked:
// update-mime-database rebuilds the user's mime cache, and xdg-mime makes quivra.desktop the
// type's default. A null runner skips both.
bool WriteFileType(const QString& exePath, const CommandRunner& run) {
    if (exePath.isEmpty()) return false;
    if (!WriteTextFile(MimePackagePath(), MimePackageText())) return false;
    if (!WriteTextFile(ApplicationEntryPath(), ApplicationEntryText(exePath))) return false;
    InstallIcon();
    if (run) {
        run(QStringLiteral("update-mime-database"), {MimeDatabaseFolder()});
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("default"), QLatin1String(kDesktopFileName), QLatin1String(kDatabaseMimeType)});
    }
    return true;
}

// For example, "Quivra.lnk" gives Quivra.desktop, "a/b" gives a_b.desktop, and an empty, "." or
// ".." name gives Quivra.desktop.
QString LauncherFileName(const QString& name) {
    QString base = name;
    if (base.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive)) base.chop(4);
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    base = OneLine(base).trimmed();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) base = QStringLiteral("Quivra");
    return base + QStringLiteral(".desktop");
}

bool CreateDesktopShortcut(const QString& name, const QString& exePath) {
    const QString desktop = DesktopFolderPath();
    if (exePath.isEmpty() || desktop.isEmpty() || !QFileInfo(desktop).isDir()) return false;
    // A program kept on the desktop itself needs no launcher beside it.
    const QString exeFolder = QFileInfo(exePath).absoluteDir().canonicalPath();
    if (exeFolder == QDir(desktop).canonicalPath()) return false;
    QString shown = name;
    if (shown.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive)) shown.chop(4);
    // The launcher file gets the owner's execute bit.
    return WriteTextFile(QDir(desktop).filePath(LauncherFileName(name)), LauncherEntryText(exePath, shown), true);
}

}  // namespace qv
