#include "app/workbench/UiDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvOwnedDialog.h"
#include "app/widgets/QvPasswordRule.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"

namespace qv {

QString UiDialogs::lastPrompt;

namespace {
QString Masked(const char* label) { return QString(kMaskedField) + QString::fromLatin1(label); }
}  // namespace

void UiDialogs::SetInputHandler(int kind, InputAnswer handler) {
    if (kind >= 0 && kind < kInputKinds) inputHandlers_[kind] = std::move(handler);
}

void UiDialogs::SetConfirmHandler(int kind, ConfirmAnswer handler) {
    if (kind >= 0 && kind < kConfirmKinds) confirmHandlers_[kind] = std::move(handler);
}

void UiDialogs::SetPasswordChangeHandlers(InputAnswer database, InputAnswer record) {
    databaseChange_ = std::move(database);
    recordChange_ = std::move(record);
}

QvInputDialog* UiDialogs::ShowInput(const QString& caption, const QStringList& labels, const InputAnswer& answer) {
    auto* dialog = new QvInputDialog(MainForm, caption, labels, QStringList(),
                                     [this](const QString& key) { return ui_.TranslateOrKey(key); });
    QObject::connect(dialog, &QvInputDialog::answered, MainForm, [this, answer](int result, const QStringList& values) {
        if (answer)
            answer(result, values);
        else
            SetDialogMask(false);
    });
    input_ = dialog;
    OpenOverWindow(dialog, MainForm, Opening(dialog->Field(0)));
    return dialog;
}

DialogOpening UiDialogs::Opening(QWidget* focus) const {
    // Locked, the window is hidden on purpose and the question stands in its place; otherwise it waits
    // for the window (at start the question comes before the window is shown).
    return DialogOpening{!ui_.locked, true, focus};
}

void UiDialogs::AskInput(int kind, QString caption, const QString& tip, const QString& notice) {
    // A caption asked again means the answer was wrong: show the tip from then on.
    if (caption == lastPrompt && !tip.isEmpty())
        caption = ui_.TranslateKey(QStringLiteral("Tip")) + QStringLiteral(" : ") + tip;
    else
        lastPrompt = caption;
    if (kind < 0 || kind >= kInputKinds) return;
    InputAnswer handler = inputHandlers_[kind];
    SetDialogMask(true);
    QvInputDialog* dialog = ShowInput(caption, {Masked("Password")}, handler);
    dialog->SetNotice(notice);
    // The collection's and a record's passwords follow one length rule; a notebook's belongs to the account.
    if (kind != kInputRemotePassword) ApplyPasswordRule(dialog->Field(0));
}

void UiDialogs::AskNotebookTitle() {
    SetDialogMask(true);
    ShowInput(ui_.TranslateKey(QStringLiteral("QueryNotebookTitle")), {ui_.TranslateKey(QStringLiteral("Title"))},
              [this](int, const QStringList&) { SetDialogMask(false); });
}

void UiDialogs::AskPasswordChange(bool forDatabase, const QString& caption) {
    QStringList labels{Masked("Old password"), Masked("New password"), Masked("Confirm password")};
    if (!forDatabase) labels << QStringLiteral("Password tip");
    SetDialogMask(true);
    QvInputDialog* dialog = ShowInput(caption, labels, forDatabase ? databaseChange_ : recordChange_);
    for (int field = 0; field < 3; ++field) ApplyPasswordRule(dialog->Field(field));
}

void UiDialogs::AskConfirm(const QString& message, int kind) {
    if (kind < 0 || kind >= kConfirmKinds) return;
    pendingConfirm_ = confirmHandlers_[kind];
    SetDialogMask(true);
    auto* box = new QMessageBox(QMessageBox::Question, ui_.TranslateOrKey(QStringLiteral("Confirm")), message,
                                QMessageBox::Yes | QMessageBox::No, MainForm);
    box->setObjectName(QStringLiteral("ConfirmDialog"));
    box->setDefaultButton(QMessageBox::No);
    box->button(QMessageBox::Yes)->setText(ui_.TranslateOrKey(QStringLiteral("Yes")));
    box->button(QMessageBox::No)->setText(ui_.TranslateOrKey(QStringLiteral("No")));
    QObject::connect(box, &QMessageBox::finished, MainForm, [this, box](int) {
        const int result = box->clickedButton() == box->button(QMessageBox::Yes) ? kModalYes : kModalNo;
        if (pendingConfirm_)
            pendingConfirm_(result);
        else
            SetDialogMask(false);
        // Deleted once the answer is over: the work it starts may let the event loop turn, and a box
        // deleted on its close would then go in the middle of its own signal.
        box->deleteLater();
    });
    confirm_ = box;
    OpenOverWindow(box, MainForm, Opening(box->defaultButton()));
}

void UiDialogs::SetDialogMask(bool open) {
    ui_.dialogOpen = open;
    MainForm->SetMask(open);
}

void UiDialogs::CancelOpenQuestions() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) break;
    }
    // Each handler runs before this returns; one that asks again (a wrong password) is not met here.
    QList<QPointer<QDialog>> open;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && (dialog->isVisible() || WaitsForWindow(dialog)))
            open.append(dialog);
    }
    for (const QPointer<QDialog>& dialog : open) {
        if (dialog && (dialog->isVisible() || WaitsForWindow(dialog))) dialog->reject();
    }
    if (MainForm) {
        ui_.dialogOpen = false;
        MainForm->SetMask(false);
    }
}

void UiDialogs::HideMaskUnlessDialog() {
    if (!ui_.dialogOpen) MainForm->SetMask(false);
}

}  // namespace qv
