// Opens a question as a part of its window, whatever the window manager: the dialog is the window's
// transient child and shares its stay-on-top state, so it can never open behind a window kept on top;
// it opens only once the window is on screen, and then it is raised and has the keyboard.
#pragma once

class QDialog;
class QWidget;

namespace qv {

struct DialogOpening {
    // Wait while the window is not on screen; false for a window hidden on purpose (the lock), whose
    // question stands in its place.
    bool waitForWindow = true;
    // open() (modal to the window) or a plain show() for a box that must not hold the window back.
    bool modal = true;
    // Takes the keyboard once the dialog is active; by default what the dialog itself chose.
    QWidget* focus = nullptr;
};

void OpenOverWindow(QDialog* dialog, QWidget* window, const DialogOpening& how = {});

// Made and waiting for its window to come on screen: not shown yet, not answered yet.
bool WaitsForWindow(const QDialog* dialog);

}  // namespace qv
