// Tags in the workbench: the tag page of the selected record (its tags and
// the ones it may add), the records of one tag, and the tag buttons of the
// record list's items.
#pragma once

#include <QString>

#include "app/widgets/QvTagsPanel.h"

namespace qv {

class TDataModuleUi;
struct QvListItem;

class UiTags {
public:
    explicit UiTags(TDataModuleUi& ui) : ui_(ui) {}

    // Gives the two panels their flow layouts once the window exists; Unload empties them.
    void LoadPanels();
    void UnloadPanels();

    QvTagsPanel& RecordTagsPanel() { return recordTagsPanel_; }
    QvTagsPanel& AvailableTagsPanel() { return availableTagsPanel_; }

    // The tag page of currentItem: its tags, the others of the collection, an empty input.
    void FillTagPage();
    void ActionButtonAddTagExecute();
    void OnRecordTagClick(const QString& tag) { UpdateTagOfSelectedRecord(tag, false); }
    void OnAvailableTagClick(const QString& tag) { UpdateTagOfSelectedRecord(tag, true); }
    void UpdateTagOfSelectedRecord(const QString& tag, bool add);
    // The item's button text carries its tags; the list's delegate lays the buttons out from it.
    void RelayoutItemTagButtons(int row, const QString& list);
    static QString TagsOfItem(const QvListItem* item);

    void OnTagItemClick(int row);
    void ShowRecordsByTag(const QString& tag);

private:
    TDataModuleUi& ui_;
    QvTagsPanel recordTagsPanel_;
    QvTagsPanel availableTagsPanel_;
};

}  // namespace qv
