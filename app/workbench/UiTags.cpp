#include "app/workbench/UiTags.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/widgets/QvListView.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiPages.h"
#include "store/collection/TDataModuleDb.h"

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
    const QvListItem* item = ui_.CurrentItem();
    pageRecord_ = item ? RecordUuidOfItem(item) : QString();
    const QString tags = TagsOfItem(item);
    recordTagsPanel_.Fill(tags);
    availableTagsPanel_.Fill(ToQ(TDataModuleDb::TagsDifference(ToText(tags), ToText(ui_.allTags))));
    MainForm->EditAddTag->clear();
}

void UiTags::ActionButtonAddTagExecute() {
    const QString tag = MainForm->EditAddTag->text();
    // A comma ends a name in the record's tag list: the record would show two tags where the tags page
    // lists one. Refused, the field keeping the text to be mended.
    if (tag.contains(QLatin1Char(','))) {
        ui_.ShowPrompt(QStringLiteral("msgTagHasComma"));
        return;
    }
    UpdateTagOfSelectedRecord(tag, true);
    ui_.ShowSyncFlag();
}

void UiTags::UpdateTagOfSelectedRecord(const QString& tag, bool add) {
    if (tag.isEmpty() || pageRecord_.isEmpty()) return;
    Text newList;
    // The store shows the record's row with its new tag buttons, or lets it go from the records of a tag
    // it no longer has: the page goes on with the record all the same.
    if (!ui_.Db().UpdateRecordTag(ToText(pageRecord_), ToText(tag), newList, add)) return;
    ui_.ShowSyncFlag();
    ui_.allTags = ToQ(ui_.Db().AllTagsText());
    recordTagsPanel_.Fill(ToQ(newList));
    availableTagsPanel_.Fill(ToQ(TDataModuleDb::TagsDifference(newList, ToText(ui_.allTags))));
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
