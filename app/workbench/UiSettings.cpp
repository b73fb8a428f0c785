/*
 * Ties the settings page, the document editor's look and the editor's context menu to the
 * workbench's shared `uiState`. `ShowStoredValues` pushes the stored values into the controls.
 * Each `Action…Execute` handler copies one control back into `ui_.uiState` and, where the editor
 * is affected, applies it at once. `ApplyDocStyle` takes colours from `Records().DocStyleOf` and
 * the size from the state, then ends in `ApplyDocBackground`, which the background handler also
 * calls directly. The pop-up menu is built on first use and labelled through `TranslateKey`.
 */
#include "app/workbench/UiSettings.h"

#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>

#include "app/platform/ShellIntegration.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiRecords.h"

namespace qv {

// Only a reference is kept, so the workbench module must outlive this object.
UiSettings::UiSettings(TDataModuleUi& ui) : ui_(ui) {}

// `state` is a reference into `ui_`, and each setter below may fire its control's change signal.
// The handler then writes the same value straight back into that state.
void UiSettings::ShowStoredValues() {
    TMainForm& form = *MainForm;
    const QvUiState& state = ui_.uiState;
    form.SwitchMarkdown->setChecked(state.markdown != 0);
    // A changed value also starts or stops `TimerLock` through `ActionChangePageLockExecute`.
    form.SpinBoxLock->setValue(state.lockValue);
    form.ComboColorBoxBk->SetColor(QColor::fromRgba(state.docBkColor));
    form.ComboColorBoxFont->SetColor(QColor::fromRgba(state.docFontColor));
    form.SpinBoxFontSize->setValue(static_cast<int>(state.docFontSize));
    // `setCurrentIndex` signals only on a real change; that path restyles the editor through
    // `ActionChangeColorProjectExecute`.
    form.ComboBoxUi->setCurrentIndex(state.colorScheme);
    // The colour rows follow the scheme even when the index did not change.
    form.ListBoxItemDocBkColor->setVisible(form.ComboBoxUi->currentIndex() == 0);
    form.ListBoxItemDocFontColor->setVisible(form.ComboBoxUi->currentIndex() == 0);
}

void UiSettings::ActionChangeStartupExecute() { ui_.Shell().SetAutoStart(MainForm->SwitchStartup->isChecked()); }

void UiSettings::ActionChangeMarkdownExecute() { ui_.uiState.markdown = MainForm->SwitchMarkdown->isChecked() ? 1 : 0; }

void UiSettings::ActionChangePageLockExecute() {
    const int value = MainForm->SpinBoxLock->value();
    ui_.uiState.lockValue = value;
    // `lockEnabled` is derived, not chosen: for example 5 gives 1 and starts the timer, while 0
    // gives 0 and stops it.
    ui_.uiState.lockEnabled = value > 0 ? 1 : 0;
    if (value > 0)
        ui_.TimerLock->start();
    else
        ui_.TimerLock->stop();
}

void UiSettings::ActionChangeDocFontSizeExecute() {
    const int value = MainForm->SpinBoxFontSize->value();
    // Stored unsigned. `ApplyDocStyle` later clamps it to at least 1 pixel.
    ui_.uiState.docFontSize = static_cast<std::uint32_t>(value);
    QFont font = MainForm->MemoDoc->font();
    font.setPixelSize(value);
    MainForm->MemoDoc->setFont(font);
}

void UiSettings::ActionChangeDocBkColorExecute() {
    const QColor colour = MainForm->ComboColorBoxBk->Color();
    // Kept with its alpha as `rgba`, matching the `fromRgba` read in `ShowStoredValues`.
    ui_.uiState.docBkColor = colour.rgba();
    ApplyDocBackground(colour);
}

void UiSettings::ActionChangeDocFontColorExecute() {
    // Only the state changes here; the editor's text colour is set by `ApplyDocStyle`.
    ui_.uiState.docFontColor = MainForm->ComboColorBoxFont->Color().rgba();
}

void UiSettings::ActionChangeColorProjectExecute() {
    // Stored first, then the whole style is reapplied, so text colour, size and background all
    // follow the new scheme.
    ui_.uiState.colorScheme = MainForm->ComboBoxUi->currentIndex();
    ApplyDocStyle();
}

void UiSettings::ApplyDocStyle() {
    DocStyle style;
    ui_.Records().DocStyleOf(style);
    QPlainTextEdit* memo = MainForm->MemoDoc;
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Text, QColor::fromRgba(style.fontColor));
    memo->setPalette(palette);
    QFont font = memo->font();
    // A stored size of 0 becomes 1 pixel, since a font needs a positive pixel size.
    font.setPixelSize(static_cast<int>(std::max(1u, ui_.uiState.docFontSize)));
    memo->setFont(font);
    // Last, so the viewport gets the background colour as well as the editor.
    ApplyDocBackground(QColor::fromRgba(style.background));
}

void UiSettings::ApplyDocBackground(QColor colour) {
    QPlainTextEdit* memo = MainForm->MemoDoc;
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, colour);
    memo->setPalette(palette);
    // The application style sheet leaves the viewport a palette of its own, so the colour is not inherited.
    QPalette area = memo->viewport()->palette();
    area.setColor(QPalette::Base, colour);
    memo->viewport()->setPalette(area);
    // Without auto-fill, the viewport would not paint the Base colour it was just given.
    memo->viewport()->setAutoFillBackground(true);
}

// The welcome layout gives way to the About list. The home page is shown, the last collection
// opened, and any pending callout shown afterwards.
void UiSettings::ActionButtonAboutStartExecute() {
    TMainForm& form = *MainForm;
    form.LayoutStart->hide();
    form.ListBoxAbout->show();
    form.SetHeaderMode(0);
    ui_.Pages().ShowPage(form.PageHome, false);
    ui_.Databases().OpenLastDatabase();
    ui_.ShowPendingCallout();
}

void UiSettings::ShowPopupMenu(const QPoint& globalPos) {
    QPlainTextEdit* memo = MainForm->MemoDoc;
    // Built once and parented to the window, so later calls reuse it and it goes with the window.
    // The edit actions call the editor's own slots.
    if (!popup_) {
        popup_ = new QMenu(MainForm);
        popup_->setObjectName(QStringLiteral("PopupMenuDoc"));
        undo_ = popup_->addAction(QString(), memo, &QPlainTextEdit::undo);
        cut_ = popup_->addAction(QString(), memo, &QPlainTextEdit::cut);
        copy_ = popup_->addAction(QString(), memo, &QPlainTextEdit::copy);
        paste_ = popup_->addAction(QString(), memo, &QPlainTextEdit::paste);
        selectAll_ = popup_->addAction(QString(), memo, &QPlainTextEdit::selectAll);
        popup_->addSeparator();
        more_ = popup_->addAction(QString());
        more_->setCheckable(true);
        // The "More" entry toggles the links panel. Its check mark is resynced before each pop-up,
        // because the panel's visibility can change elsewhere.
        QObject::connect(more_, &QAction::triggered, MainForm,
                         [] { MainForm->PanelLinks->setVisible(!MainForm->PanelLinks->isVisible()); });
        // The actions are created with empty texts; this call gives them their labels.
        TranslatePopupMenu();
    }
    more_->setChecked(MainForm->PanelLinks->isVisible());
    popup_->popup(globalPos);
}

void UiSettings::TranslatePopupMenu() {
    // Before the first pop-up there are no actions to label; the menu takes its texts when it is
    // built.
    if (!popup_) return;
    cut_->setText(ui_.TranslateKey(QStringLiteral("Cut")));
    copy_->setText(ui_.TranslateKey(QStringLiteral("Copy")));
    paste_->setText(ui_.TranslateKey(QStringLiteral("Paste")));
    undo_->setText(ui_.TranslateKey(QStringLiteral("Undo")));
    selectAll_->setText(ui_.TranslateKey(QStringLiteral("Select all")));
    more_->setText(ui_.TranslateKey(QStringLiteral("More")));
}

}  // namespace qv
