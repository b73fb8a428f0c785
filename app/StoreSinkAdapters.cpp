/*
 * Turns the store's list output into Qt widgets. ModelListSink stages the rows of a fill in a
 * QvListModel and swaps them in when the store reports the fill done, then reports a count.
 * HistoryListSink writes straight into the record history list widget. WorkbenchSinks owns one
 * sink of each kind, wires the records and tags sinks to their list views, and hands out pointers
 * to them in a StoreSinks bundle. Each adapter does nothing when the main form or UI module it
 * needs is not there.
 */
#include "app/StoreSinkAdapters.h"

#include <QListWidget>
#include <QTimer>

#include "app/QvListView.h"
#include "app/TDataModuleUi.h"
#include "app/TMainForm.h"
#include "app/UiPages.h"

namespace qv {

namespace {
QvListItem ToRow(const ListItem& item) {
    QvListItem row;
    // A text flagged as a key is passed through the translator; without the UI module it is shown
    // untranslated.
    row.text = item.textIsKey && DataModuleUi ? DataModuleUi->TranslateOrKey(ToQ(item.text)) : ToQ(item.text);
    row.detail = ToQ(item.detail);
    row.buttonText = ToQ(item.buttonText);
    row.tagString = ToQ(item.tagString);
    row.tag = static_cast<int>(item.tag);
    // A row marked empty always shows no image, whatever image it carries.
    row.image = item.empty ? kRowImageNone : item.image;
    return row;
}

QListWidgetItem* ToHistoryRow(const ListItem& item) {
    auto* row = new QListWidgetItem(ToQ(item.text));
    row->setData(Qt::UserRole, static_cast<qlonglong>(item.tag));
    // Width 0 leaves the width to the list; every history row is 44 pixels high.
    row->setSizeHint(QSize(0, 44));
    return row;
}
}  // namespace

void PromptAdapter::ShowPrompt(const Text& text) {
    if (DataModuleUi) DataModuleUi->ShowPrompt(ToQ(text));
}

void ModelListSink::Clear() {
    QvListModel* model = model_();
    if (!model) return;
    model->BeginFill();
    // A fill that fails midway never reports its end; what it produced is shown anyway.
    QTimer::singleShot(0, model, [model] {
        if (model->Filling()) model->FinishFill();
    });
}

void ModelListSink::AddItem(const ListItem& item) {
    if (QvListModel* model = model_()) model->AppendPending(ToRow(item));
}

void ModelListSink::InsertItem(std::size_t index, const ListItem& item) {
    if (QvListModel* model = model_()) model->InsertPending(index, ToRow(item));
}

void ModelListSink::FilledList(std::size_t count) {
    QvListModel* model = model_();
    if (!model) return;
    model->FinishFill();
    // The count callback runs only after the new rows are in the model.
    if (filled_) filled_(count);
}

void HistoryListSink::Clear() {
    if (MainForm) MainForm->ListBoxRecordHistory->clear();
}

void HistoryListSink::AddItem(const ListItem& item) {
    if (MainForm) MainForm->ListBoxRecordHistory->addItem(ToHistoryRow(item));
}

void HistoryListSink::InsertItem(std::size_t index, const ListItem& item) {
    if (MainForm) MainForm->ListBoxRecordHistory->insertItem(static_cast<int>(index), ToHistoryRow(item));
}

bool ViewSelectorAdapter::SelectFirstView() {
    if (!DataModuleUi || !MainForm) return false;
    DataModuleUi->Pages().ResetViewSelector();
    return true;
}

WorkbenchSinks::WorkbenchSinks()
    : records([] { return MainForm ? MainForm->ListViewRecords->Model() : nullptr; },
              [](std::size_t) {
                  // The count is that of the rows shown: a search may hide some of the fill.
                  if (DataModuleUi && MainForm) DataModuleUi->ShowRecordCount(MainForm->ListViewRecords->ShownCount());
              }),
      tags([] { return MainForm ? MainForm->ListViewTags->Model() : nullptr; },
           [](std::size_t count) {
               // Tag lists have no search filter, so the fill count is the number shown.
               if (DataModuleUi) DataModuleUi->ShowRecordCount(static_cast<int>(count));
           }) {}

// The pointers refer to this object's members and stay valid only as long as it does.
StoreSinks WorkbenchSinks::Sinks() { return StoreSinks{&prompt, &records, &history, &tags, &views}; }

}  // namespace qv
