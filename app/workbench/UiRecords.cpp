#include "app/workbench/UiRecords.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QToolButton>

#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvReadView.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiPages.h"
#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"

namespace qv {

namespace {
struct SchemeColours {
    std::uint32_t background;
    std::uint32_t font;
};

// Schemes 1 to 7; 0 and anything else use the custom colours.
constexpr SchemeColours kSchemes[8] = {
    {0, 0},
    {0xFFFFFFFFu, 0xFF333333u},
    {0xFF1F272Du, 0xFF8BB9B3u},
    {0xFFCCE3E5u, 0xFF34621Eu},
    {0xFFCDE0E7u, 0xFF194E82u},
    {0xFFF0E4CEu, 0xFF3B270Cu},
    {0xFFFFF4F8u, 0xFFC64D74u},
    {0xFF393D49u, 0xFFB2A7A2u},
};
}  // namespace

QString HtmlColor(std::uint32_t argb) {
    auto hex = [](std::uint32_t byte) {
        return QStringLiteral("%1").arg(byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    };
    return QStringLiteral("#%1%2%3").arg(hex(argb >> 16), hex(argb >> 8), hex(argb));
}

void UiRecords::ActionButtonAddRecordExecute() {
    TMainForm& form = *MainForm;
    ui_.ActionButtonHideIKnowExecute();
    ui_.openRecord.Clear();
    form.MemoDoc->clear();
    form.EditLogin->clear();
    form.EditPwd->clear();
    form.EditUrl->clear();
    form.HidePassword();
    form.LabelDoc->show();
    form.SetHeaderMode(ui_.uiState.markdown ? 3 : 1);
    ui_.Pages().ShowPage(form.PageDetail, true);
    SetReadMode(true);
    ui_.SetTitle("Edit record");
    form.MemoDoc->setFocus();
}

void UiRecords::ActionPageEditRecordExecute(int row) {
    OpenRecord(RecordUuidOfItem(MainForm->ListViewRecords->Model()->ItemAt(row)), QString());
    ui_.SetTitle("Read record");
}

void UiRecords::OpenRecord(const QString& uuid, const QString& password, bool answered) {
    TMainForm& form = *MainForm;
    QvRecord record;
    record.uuid = ToText(uuid);
    if (ui_.Db().LoadRecord(record, ToText(password))) {
        // Shown once is not shown for good: every opening starts with the password hidden.
        form.HidePassword();
        ShowRecordTexts(record, password);
        if (ui_.uiState.markdown) {
            SetReadMode(false);
            form.SetHeaderMode(2);
            ui_.Pages().ShowPage(form.PageDetail, false);
        } else {
            form.SetHeaderMode(1);
            ui_.Pages().ShowPage(form.PageDetail, true);
            form.LayoutBrowser->hide();
            form.PanelDetail->show();
        }
        return;
    }
    const QvListItem* item = ui_.CurrentItem();
    if (GetLastErrorCode() != kErrInvalidRecordPwd || !item) return;
    // A wrong answer is said every time, tip or no tip: the question alone looks the same as before.
    QString notice;
    if (answered) {
        notice = ui_.TranslateOrKey(ToQ(ErrorKeyOf(kErrInvalidRecordPwd)));
        ui_.ShowPrompt(ToQ(ErrorKeyOf(kErrInvalidRecordPwd)));
    }
    ui_.Dialogs().AskInput(kInputRecordPassword, item->text, ToQ(record.password_tip), notice);
}

void UiRecords::ShowRecordTexts(const QvRecord& record, const QString& password) {
    TMainForm& form = *MainForm;
    // Filling the editors must not count as an edit, so the copy is taken from them.
    form.MemoDoc->setPlainText(ToQ(record.doc));
    form.EditUrl->setText(ToQ(record.url));
    form.EditLogin->setText(ToQ(record.url_account));
    form.EditPwd->setText(ToQ(record.url_password));
    ui_.openRecord.uuid = ToQ(record.uuid);
    ui_.openRecord.recordPassword = password;
    ui_.openRecord.passwordTip = ToQ(record.password_tip);
    ui_.openRecord.doc = form.MemoDoc->toPlainText();
    ui_.openRecord.login = form.EditLogin->text();
    ui_.openRecord.password = form.EditPwd->text();
    ui_.openRecord.url = form.EditUrl->text();
    form.LabelDoc->setVisible(ui_.openRecord.doc.isEmpty());
}

void UiRecords::OnRecordPasswordAnswer(int modalResult, const QStringList& values) {
    ui_.Dialogs().SetDialogMask(false);
    if (modalResult == kModalOk) OpenRecord(RecordUuidOfItem(ui_.CurrentItem()), values.value(0), true);
}

bool UiRecords::ActionSaveRecordExecute() {
    TMainForm& form = *MainForm;
    OpenRecordTexts& open = ui_.openRecord;
    const QString doc = form.MemoDoc->toPlainText();
    const QString url = form.EditUrl->text();
    const QString login = form.EditLogin->text();
    const QString password = form.EditPwd->text();
    if (doc == open.doc && url == open.url && login == open.login && password == open.password) return true;
    if (doc.isEmpty() && open.doc.isEmpty()) {
        ui_.ShowPrompt(ToQ(ErrorKeyOf(kErrEmptyDocField)));
        return false;
    }
    QvRecordEdit edit;
    edit.uuid = ToText(open.uuid);
    edit.recordPassword = ToText(open.recordPassword);
    edit.doc = ToText(doc);
    edit.url = ToText(url);
    edit.login = ToText(login);
    edit.password = ToText(password);
    if (!ui_.Db().SaveRecord(edit)) {
        // The record went meanwhile (the store said so): what the editors hold is kept as a new record
        // by the next save, instead of being refused for ever.
        if (!open.uuid.isEmpty() && ui_.Db().IsOpened() && !ui_.Db().HasRecord(edit.uuid)) open.ForgetRecordKeepLock();
        return false;
    }
    if (open.uuid.isEmpty() && !open.recordPassword.isEmpty()) {
        // Text of a locked record that went: the new record it became is locked again at once. If that
        // fails it stays readable under the collection's key, and later saves must not use the password.
        const bool relocked =
            ui_.Db().SetRecordPassword(edit.uuid, Text(), edit.recordPassword, ToText(open.passwordTip));
        if (!relocked) open.recordPassword.clear();
        ui_.Db().ReloadRecords();
    }
    open.doc = doc;
    open.login = login;
    open.password = password;
    open.url = url;
    open.uuid = ToQ(edit.uuid);
    ui_.ShowSyncFlag();
    return true;
}

bool UiRecords::SavePendingEdit() {
    if (!ui_.Db().IsOpened() || ui_.OpeningDatabase()) return !EditorsChanged();
    return ActionSaveRecordExecute();
}

bool UiRecords::EditorsChanged() const {
    const TMainForm& form = *MainForm;
    const OpenRecordTexts& open = ui_.openRecord;
    return form.MemoDoc->toPlainText() != open.doc || form.EditUrl->text() != open.url ||
           form.EditLogin->text() != open.login || form.EditPwd->text() != open.password;
}

void UiRecords::ReloadOpenRecord() {
    TMainForm& form = *MainForm;
    OpenRecordTexts& open = ui_.openRecord;
    if (form.TabMain->currentWidget() != form.PageDetail || open.uuid.isEmpty() || !ui_.Db().IsOpened()) return;
    const bool unsaved = EditorsChanged();
    if (!ui_.Db().HasRecord(ToText(open.uuid))) {
        if (unsaved) {
            // Text the store refused has no record left to go to: the next save keeps it as a new one.
            open.ForgetRecordKeepLock();
            return;
        }
        ForgetOpenRecord();
        ui_.Pages().ActionButtonBackExecute();
        return;
    }
    if (unsaved) return;
    QvRecord record;
    record.uuid = ToText(open.uuid);
    if (!ui_.Db().LoadRecord(record, ToText(open.recordPassword))) {
        // Locked since under another password: the page cannot show it any more.
        ForgetOpenRecord();
        ui_.Pages().ActionButtonBackExecute();
        return;
    }
    ShowRecordTexts(record, open.recordPassword);
    if (form.LayoutBrowser->isVisible()) SetReadMode(false);
}

void UiRecords::ForgetOpenRecord() {
    TMainForm& form = *MainForm;
    ui_.openRecord.Clear();
    form.MemoDoc->clear();
    form.EditUrl->clear();
    form.EditLogin->clear();
    form.EditPwd->clear();
    form.LabelDoc->show();
}

void UiRecords::ActionButtonSaveAndEnterRecordReadModeExecute() {
    // The read view shows what is stored: an edit the store refused stays in front of the user.
    if (!ActionSaveRecordExecute()) return;
    SetReadMode(false);
    ui_.SetTitle("Read record");
}

void UiRecords::ActionButonEnterRecordEditModeExecute() {
    SetReadMode(true);
    ui_.SetTitle("Edit record");
    MainForm->MemoDoc->setFocus();
}

QString UiRecords::ReadViewHtml(const QString& doc, const DocStyle& style) {
    return QStringLiteral("<body bgcolor=\"%1\"><font color=\"%2\" face=\"Microsoft Yahei,Arial\">")
               .arg(HtmlColor(style.background), HtmlColor(style.fontColor)) +
           ToQ(RenderMarkdown(ToText(doc))) + QStringLiteral("</font></body>");
}

void UiRecords::SetReadMode(bool edit) {
    TMainForm& form = *MainForm;
    form.LayoutBrowser->setVisible(!edit);
    form.toolEdit->setVisible(!edit);
    form.PanelDetail->setVisible(edit);
    form.toolDone->setVisible(edit);
    if (edit) form.toolDone->setEnabled(true);
    DocStyle style;
    DocStyleOf(style);
    if (!edit) {
        // The page background follows the scheme too, not only the body of the rendered text; list bullets
        // are drawn in the widget's text colour, not the font colour of the document.
        form.WebBrowserMd->setStyleSheet(QStringLiteral("QTextBrowser { background: %1; color: %2; }")
                                             .arg(HtmlColor(style.background), HtmlColor(style.fontColor)));
        static_cast<QvReadView*>(form.WebBrowserMd)
            ->SetPageColours(QColor::fromRgba(style.background), QColor::fromRgba(style.fontColor));
        form.WebBrowserMd->setHtml(ReadViewHtml(ui_.openRecord.doc, style));
    }
}

void UiRecords::DocStyleOf(DocStyle& style) const {
    const QvUiState& state = ui_.uiState;
    style.colorScheme = state.colorScheme;
    style.fontSize = state.docFontSize;
    if (state.colorScheme >= 1 && state.colorScheme <= 7) {
        style.background = kSchemes[state.colorScheme].background;
        style.fontColor = kSchemes[state.colorScheme].font;
    } else {
        style.background = state.docBkColor;
        style.fontColor = state.docFontColor;
    }
}

}  // namespace qv
