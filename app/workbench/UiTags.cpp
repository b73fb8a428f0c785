#include "app/workbench/UiTags.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/widgets/QvListView.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiPages.h"
#include "codec/Identifiers.h"
#include "store/TDataModuleDb.h"

namespace qv {

namespace {
constexpr int kViewSelectorTags = 5;
}  // namespace

void UiTags::LoadPanels() {
    recordTagsPanel_.Init(MainForm->FlowLayoutTags, false, [this](const QString& tag) { OnRecordTagClick(tag); });
    availableTagsPanel_.Init(MainForm->FlowLayoutAvailableTags, true,
                             [this](const QString& tag) { OnAvailableTagClick(tag); });
}

void UiTags::UnloadPanels() {
    recordTagsPanel_.Clear();
    availableTagsPanel_.Clear();
}

QString UiTags::TagsOfItem(const QvListItem* item) { return TagsOfListItem(item); }

void UiTags::FillTagPage() {
    const QString tags = TagsOfItem(ui_.CurrentItem());
    recordTagsPanel_.Fill(tags);
    availableTagsPanel_.Fill(ToQ(TDataModuleDb::TagsDifference(ToText(tags), ToText(ui_.allTags))));
    MainForm->EditAddTag->clear();
}

void UiTags::ActionButtonAddTagExecute() {
    UpdateTagOfSelectedRecord(MainForm->EditAddTag->text(), true);
    ui_.ShowSyncFlag();
}

void UiTags::UpdateTagOfSelectedRecord(const QString& tag, bool add) {
    const QvListItem* item = ui_.CurrentItem();
    if (tag.isEmpty() || !item) return;
    Text newList;
    if (!ui_.Db().UpdateRecordTag(ToText(RecordUuidOfItem(item)), ToText(tag), newList, add)) return;
    ui_.ShowSyncFlag();
    ui_.allTags = ToQ(ui_.Db().AllTagsText());
    const QString list = ToQ(newList);
    const QString available = ToQ(TDataModuleDb::TagsDifference(newList, ToText(ui_.allTags)));
    RelayoutItemTagButtons(ui_.CurrentRow(), list);
    recordTagsPanel_.Fill(list);
    availableTagsPanel_.Fill(available);
}

void UiTags::RelayoutItemTagButtons(int row, const QString& list) {
    QvListModel* model = MainForm->ListViewRecords->Model();
    const QvListItem* item = model->ItemAt(row);
    if (!item) return;
    QvListItem changed = *item;
    changed.buttonText = item->buttonText.left(kIdLength) + list;
    model->Replace(row, std::move(changed));
}

void UiTags::OnTagItemClick(int row) {
    TMainForm& form = *MainForm;
    QvListModel* model = form.ListViewTags->Model();
    if (model->EditMode()) return;
    const QvListItem* item = model->ItemAt(row);
    if (!item) return;
    // The first item stands for the records without tags and has no identifier.
    const QString tag = item->buttonText.isEmpty() ? QString() : item->text;
    const QString title = item->text;
    form.ComboBoxView->setCurrentIndex(kViewSelectorTags);
    ShowRecordsByTag(tag);
    form.LabelTitle->setText(title);
}

void UiTags::ShowRecordsByTag(const QString& tag) {
    TMainForm& form = *MainForm;
    ui_.pendingText = tag;
    ui_.SetView(kViewOneTag);
    form.SetHeaderMode(5);
    form.LabelTitle->setText(tag);
    ui_.Pages().ShowPage(form.PageHome, false);
    ui_.Db().ChangeView(kViewOneTag, ToText(tag));
}

}  // namespace qv
