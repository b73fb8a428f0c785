// The application's fonts and style sheet: the window's own font families with the installed CJK
// fonts standing in, and the look of the window's parts by their names and roles.
#pragma once

class QApplication;

namespace qv {

// Called once after QApplication exists.
void SetUpApplicationLook(QApplication& app);

}  // namespace qv
