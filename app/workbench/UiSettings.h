// The settings page, the document style of the editor and the editor's
// pop-up menu. The settings change the in-memory state at once; the file is
// written on the way out.
#pragma once

#include <QColor>
#include <QPoint>

class QMenu;
class QAction;

namespace qv {

class TDataModuleUi;

class UiSettings {
public:
    explicit UiSettings(TDataModuleUi& ui);

    // The settings controls take the stored values; a changed value runs its handler.
    void ShowStoredValues();

    void ActionChangeStartupExecute();
    void ActionChangeMarkdownExecute();
    void ActionChangePageLockExecute();
    void ActionChangeDocFontSizeExecute();
    void ActionChangeDocBkColorExecute();
    void ActionChangeDocFontColorExecute();
    void ActionChangeColorProjectExecute();
    void ActionButtonAboutStartExecute();
    void ApplyDocStyle();
    void ApplyDocBackground(QColor colour);

    QMenu* PopupMenuDoc() const { return popup_; }
    void ShowPopupMenu(const QPoint& globalPos);
    void TranslatePopupMenu();

private:
    TDataModuleUi& ui_;
    QMenu* popup_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* cut_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* selectAll_ = nullptr;
    QAction* more_ = nullptr;
};

}  // namespace qv
