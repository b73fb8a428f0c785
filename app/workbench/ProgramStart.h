// What main() needs around the workbench's run: the file named on the command line, and the words for a
// start that cannot go on.
#pragma once

#include <QString>
#include <QStringList>

#include "app/platform/SingleInstance.h"

namespace qv {

// The file the program was started with (the file association passes one), as an absolute path; empty
// when the first argument after the program's name is missing or an option.
QString FileArgument(const QStringList& arguments);

// Why this start ends without running and without handing over, naming what it found where: a line on
// stderr, and a message box in the interface language where a window can be seen.
void TellCannotStart(SingleInstance::Problem problem, const QString& path, const QString& detail);

// A file whose name no request can carry: the running copy was only asked for its window.
void TellFileNotHandedOver(const QString& path);

}  // namespace qv
