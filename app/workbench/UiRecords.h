// The record page: new records, opening stored ones (asking for a record
// password when locked), saving the editors, and the read view.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListDelegate.h"
#include "store/collection/QvRecord.h"

namespace qv {

class TDataModuleUi;

struct DocStyle {
    int colorScheme = 1;
    unsigned fontSize = 14;
    std::uint32_t fontColor = 0xFF000000u;
    std::uint32_t background = 0xFFFFFFFFu;
};

class UiRecords {
public:
    explicit UiRecords(TDataModuleUi& ui) : ui_(ui) {}

    void ActionButtonAddRecordExecute();
    void ActionPageEditRecordExecute(int row);
    // answered: the password was typed into the question, so a refusal says it was wrong.
    void OpenRecord(const QString& uuid, const QString& password, bool answered = false);
    void OnRecordPasswordAnswer(int modalResult, const QStringList& values);
    // True when the editors hold nothing unsaved afterwards: nothing had changed, or the save took.
    bool ActionSaveRecordExecute();
    // The save of a field's loss of focus, for the other ways off the record page (Back, another
    // page, the lock, the way out); nothing while no collection is open or one is being opened.
    // False when something typed is still not stored (the store refused it, or cannot take it now).
    bool SavePendingEdit();
    // Empties the record page and its copy: the record belonged to a collection no longer open.
    void ForgetOpenRecord();
    // After store work that may have changed the open record (a sync answer): the record page shows
    // the stored record again, or is left when the record is gone. Text the store refused stays.
    void ReloadOpenRecord();
    void ActionButtonSaveAndEnterRecordReadModeExecute();
    void ActionButonEnterRecordEditModeExecute();
    void SetReadMode(bool edit);
    void DocStyleOf(DocStyle& style) const;

    // The HTML page of the read view for a document, in the colours of the style.
    static QString ReadViewHtml(const QString& doc, const DocStyle& style);

    // The editors differ from the copy of the record as last loaded or saved.
    bool EditorsChanged() const;

private:
    // The editors and their copy take the record's texts; filling them counts as no edit.
    void ShowRecordTexts(const QvRecord& record, const QString& password);

    TDataModuleUi& ui_;
};

QString HtmlColor(std::uint32_t argb);

}  // namespace qv
