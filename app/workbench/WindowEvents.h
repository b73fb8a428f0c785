// What joins the window to the workbench: every user event of the window's controls is
// handed to the family that acts on it. The window itself knows none of them.
#pragma once

namespace qv {

class TMainForm;

// Connects every control once, right after the window is built and before it starts.
void ConnectWindowEvents(TMainForm& form);
// The drawer, the headers, the record list and menu, tags, drops and the record page's fields.
void ConnectListEvents(TMainForm& form);
// The settings, about, link and tray entries.
void ConnectPageEvents(TMainForm& form);
// The Sync button, sign-in, the notebook choice and sign-out.
void ConnectCloudEvents(TMainForm& form);

}  // namespace qv
