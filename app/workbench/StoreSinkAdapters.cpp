#include "app/workbench/StoreSinkAdapters.h"

#include <QListWidget>
#include <QTimer>
#include <span>
#include <string>

#include "app/widgets/QvListView.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiPages.h"
#include "codec/Identifiers.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

namespace {
QvListItem ToRow(const ListItem& item) {
    QvListItem row;
    row.text = item.textIsKey && DataModuleUi ? DataModuleUi->TranslateOrKey(ToQ(item.text)) : ToQ(item.text);
    row.detail = ToQ(item.detail);
    row.buttonText = ToQ(item.buttonText);
    row.tagString = ToQ(item.tagString);
    row.tag = static_cast<int>(item.tag);
    row.image = item.empty ? kRowImageNone : item.image;
    return row;
}

QString FromUtf8(std::string_view text) {
    return text.empty() ? QString() : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QvListItem ToRecordRow(const RecordRow& record) {
    QvListItem row;
    if (record.uuid.empty()) return row;  // a visit whose record is gone: an empty row
    row.text = FromUtf8(record.title);
    QString button;
    button.reserve(static_cast<qsizetype>(record.uuid.size() + record.tags.size()));
    button.append(QLatin1StringView(record.uuid.data(), static_cast<qsizetype>(record.uuid.size())));
    if (!record.tags.empty()) button.append(FromUtf8(record.tags));
    row.buttonText = std::move(button);
    row.tagString = FromUtf8(record.url);
    row.tag = record.tag;
    row.image = kRowImageRecord + record.tag;
    row.hasTime = true;
    row.createdAt = record.createdAt;
    return row;
}

// Puts the rows in the query's order by moves, so the current item stays on its record, and drops the rows
// the query no longer gives. False when the query gives a row the list does not hold: only a refill has it.
bool FollowQueryOrder(QvListModel& model, std::span<const std::string> uuids) {
    const int count = static_cast<int>(uuids.size());
    for (int want = 0; want < count; ++want) {
        const std::string& uuid = uuids[static_cast<std::size_t>(want)];
        const QLatin1StringView id(uuid.data(), static_cast<qsizetype>(uuid.size()));
        int found = -1;
        for (int row = want; row < model.Count() && found < 0; ++row) {
            // A visit whose record is gone has an empty row, as its identifier is empty.
            if (QStringView(model.ItemAt(row)->buttonText).left(static_cast<qsizetype>(kIdLength)) == id) found = row;
        }
        if (found < 0) return false;
        model.Move(found, want);
    }
    while (model.Count() > count) model.RemoveAt(model.Count() - 1);
    return true;
}

QListWidgetItem* ToHistoryRow(const ListItem& item) {
    auto* row = new QListWidgetItem(ToQ(item.text));
    row->setData(Qt::UserRole, static_cast<qlonglong>(item.tag));
    row->setSizeHint(QSize(0, 44));
    return row;
}
}  // namespace

void PromptAdapter::ShowPrompt(const Text& text) {
    if (DataModuleUi) DataModuleUi->ShowPrompt(ToQ(text));
}

void PromptAdapter::ShowMessage(const Text& key, const std::vector<Text>& args) {
    if (!DataModuleUi) return;
    QStringList texts;
    for (const Text& arg : args) texts.append(ToQ(arg));
    DataModuleUi->ShowPrompt(DataModuleUi->Message(ToQ(key), texts));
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

void ModelListSink::AddRecordRow(const RecordRow& row) {
    if (QvListModel* model = model_()) model->AppendPending(ToRecordRow(row));
}

bool ModelListSink::ChangeRecordRow(std::string_view uuid, const RecordRow* row, const RecordListOrder& order) {
    QvListModel* model = model_();
    if (!model || model->Filling()) return false;
    const QString id = QString::fromLatin1(uuid.data(), static_cast<qsizetype>(uuid.size()));
    const int at = model->RowOfRecord(id, hint_ ? hint_() : -1);
    if (row == nullptr) {
        if (at >= 0) model->RemoveAt(at);
    } else if (at >= 0) {
        // Its creation time is unchanged, so a refill would list it in the same place.
        if (order.byCreation && model->ItemAt(at)->createdAt != row->createdAt) return false;
        QvListItem changed = ToRecordRow(*row);
        changed.checked = model->ItemAt(at)->checked;
        model->Replace(at, std::move(changed));
    } else {
        const int insertAt = order.byCreation ? model->CreationInsertRow(row->createdAt) : model->Count();
        if (insertAt < 0) return false;
        model->InsertAt(insertAt, ToRecordRow(*row));
    }
    // In the visited view opening a record moves it first, and the list is not refilled on an open.
    if (!order.byCreation && !FollowQueryOrder(*model, order.uuids)) return false;
    if (filled_) filled_(static_cast<std::size_t>(model->Count()));
    return true;
}

void ModelListSink::InsertItem(std::size_t index, const ListItem& item) {
    if (QvListModel* model = model_()) model->InsertPending(index, ToRow(item));
}

void ModelListSink::FilledList(std::size_t count) {
    QvListModel* model = model_();
    if (!model) return;
    model->FinishFill();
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
    // The unlock leads back to what the window showed before the lock; any other open starts on the first view.
    if (DataModuleUi->Databases().Unlocking())
        DataModuleUi->Pages().RefillShownView();
    else
        DataModuleUi->Pages().ResetViewSelector();
    return true;
}

WorkbenchSinks::WorkbenchSinks()
    : records([] { return MainForm ? MainForm->ListViewRecords->Model() : nullptr; },
              [](std::size_t) {
                  // The count is that of the rows shown: a search may hide some of the fill. The tags page
                  // has its own count, which the records refilled behind it leave alone.
                  if (DataModuleUi && MainForm && DataModuleUi->currentView != kViewTagsPage)
                      DataModuleUi->ShowRecordCount(MainForm->ListViewRecords->ShownCount());
              }),
      tags([] { return MainForm ? MainForm->ListViewTags->Model() : nullptr; },
           [](std::size_t count) {
               if (DataModuleUi) DataModuleUi->ShowRecordCount(static_cast<int>(count));
           }) {
    records.SetRowHint([] { return DataModuleUi ? DataModuleUi->CurrentRow() : -1; });
}

StoreSinks WorkbenchSinks::Sinks() { return StoreSinks{&prompt, &records, &history, &tags, &views, &progress}; }

}  // namespace qv
