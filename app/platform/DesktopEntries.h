// The files through which a freedesktop session learns about Quivra: the
// autostart entry, the application entry with the database file type, the
// shared-mime-info package for *.qvdbx, and the launcher on the desktop.
// All paths follow the XDG base directories of the current HOME.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace qv {

inline constexpr char kDatabaseMimeType[] = "application/x-quivra-database";
inline constexpr char kDesktopFileName[] = "quivra.desktop";

// Runs a helper program with its arguments as argv, never through a shell.
using CommandRunner = std::function<void(const QString& program, const QStringList& arguments)>;
void RunDetached(const QString& program, const QStringList& arguments);

QString AutostartFilePath();
QString ApplicationEntryPath();
QString MimePackagePath();
QString MimeDatabaseFolder();
QString DesktopFolderPath();

// One argument of an Exec line, quoted as the desktop entry format wants it.
QString QuoteExecArgument(const QString& argument);
// The program of the Exec key of a desktop entry's text, unquoted; empty when missing.
QString ExecProgramOf(const QString& entryText);

QString AutostartEntryText(const QString& exePath);
QString ApplicationEntryText(const QString& exePath);
QString MimePackageText();
QString LauncherEntryText(const QString& exePath, const QString& name);

bool IsAutoStartOn(const QString& exePath);
void SetAutoStart(bool on, const QString& exePath);
// The application entry names the file type and the mime package exists.
bool FileTypeRegistered();
bool WriteFileType(const QString& exePath, const CommandRunner& run);
// The launcher's file name on the desktop: the given name with ".desktop" in place of a
// shell-link ending, without path separators.
QString LauncherFileName(const QString& name);
bool CreateDesktopShortcut(const QString& name, const QString& exePath);

}  // namespace qv
