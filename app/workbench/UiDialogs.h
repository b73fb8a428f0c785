// The workbench's questions: password inputs, the password change form and
// Yes/No confirmations. None blocks; each answer reaches its handler once, later.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvOwnedDialog.h"

namespace qv {

class TDataModuleUi;

enum InputKind : int {
    kInputDatabasePassword = 0,
    kInputRecordPassword = 1,
    kInputRemotePassword = 2,
    // A record's password for bringing back a version of the locked record.
    kInputRestorePassword = 3,
    kInputKinds
};

enum ConfirmKind : int {
    kConfirmDeleteRecord = 0,
    kConfirmRestoreVersion = 1,
    kConfirmSync = 2,
    kConfirmUpgrade = 3,
    kConfirmDeleteChecked = 4,
    kConfirmDiscardEdit = 5,
    kConfirmKinds
};

using InputAnswer = std::function<void(int modalResult, const QStringList& values)>;
using ConfirmAnswer = std::function<void(int modalResult)>;

class UiDialogs {
public:
    explicit UiDialogs(TDataModuleUi& ui) : ui_(ui) {}

    // notice, when given, is said in the question, under its caption (why it is asked again).
    void AskInput(int kind, QString caption, const QString& tip, const QString& notice = QString());
    void AskNotebookTitle();
    void AskPasswordChange(bool forDatabase, const QString& caption);
    void AskConfirm(const QString& message, int kind);
    void SetDialogMask(bool open);
    void HideMaskUnlessDialog();
    // Every question on screen is answered Cancel (or No) at once and closed, and the record
    // menu with it: nothing stays to be answered, and no record's title stays shown.
    void CancelOpenQuestions();

    // Handlers of the answers owned by families outside this module's families yet
    // (cloud pages, record menu) are registered here by those families.
    void SetInputHandler(int kind, InputAnswer handler);
    void SetConfirmHandler(int kind, ConfirmAnswer handler);
    void SetPasswordChangeHandlers(InputAnswer database, InputAnswer record);

    // The dialog open now, for tests and for the window's own keyboard handling.
    QvInputDialog* OpenInput() const { return input_; }
    QMessageBox* OpenConfirm() const { return confirm_; }

    // Process-wide: the caption of the last password question, without its tip.
    static QString lastPrompt;

private:
    QvInputDialog* ShowInput(const QString& caption, const QStringList& labels, const InputAnswer& answer);
    DialogOpening Opening(QWidget* focus) const;

    TDataModuleUi& ui_;
    InputAnswer inputHandlers_[kInputKinds];
    ConfirmAnswer confirmHandlers_[kConfirmKinds];
    InputAnswer databaseChange_;
    InputAnswer recordChange_;
    ConfirmAnswer pendingConfirm_;
    QPointer<QvInputDialog> input_;
    QPointer<QMessageBox> confirm_;
};

}  // namespace qv
