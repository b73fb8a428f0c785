// Page switching, the back button and the page actions of the workbench.
#pragma once

class QString;
class QWidget;

namespace qv {

class TDataModuleUi;

class UiPages {
public:
    explicit UiPages(TDataModuleUi& ui) : ui_(ui) {}

    // False, and the record page stays, when an edit on it could not be saved: nothing typed is dropped
    // unseen, and the store's message says why.
    bool ShowPage(QWidget* page, bool animated);
    bool ShowSubPage(QWidget* page);

    void ActionButtonBackExecute();
    void ActionButtonDbOptionsExecute();
    void ActionButtonSettingsExecute();
    void ActionPageAboutExecute();
    void ActionPageTagExecute();
    void ActionChangeDataViewExecute();

    // The record list's search: the current view's records whose title holds the text.
    void ActionSearchRecordsExecute(const QString& text);
    // An opened collection starts on its first view, as if the user had chosen it: multi-select
    // ends, the search empties, and the selector's own handler lists the view.
    void ResetViewSelector();
    // The lists of the view shown filled again, the page, selector and search left as they are: the unlock
    // reopens the collection the window showed before the lock.
    void RefillShownView();

private:
    // Whether the record page, when it is in front, may give way to page.
    bool MayLeaveRecordPageFor(QWidget* page);
    // The list of the current view under the header that names it: the tags page, the records of one
    // tag under that tag (or under "NoTags"), or the record list under the main bar.
    void ShowViewList(bool animated);
    void ShowTagListHeader();

    TDataModuleUi& ui_;
};

}  // namespace qv
