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
    // Adds or removes a tag of the record whose tag page is shown.
    void UpdateTagOfSelectedRecord(const QString& tag, bool add);
    static QString TagsOfItem(const QvListItem* item);

    void OnTagItemClick(int row);
    void ShowRecordsByTag(const QString& tag);

private:
    TDataModuleUi& ui_;
    // The record of the tag page, kept by its identifier: its row may leave the list meanwhile.
    QString pageRecord_;
    QvTagsPanel recordTagsPanel_;
    QvTagsPanel availableTagsPanel_;
};

}  // namespace qv
