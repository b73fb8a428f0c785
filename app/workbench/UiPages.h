// Page switching, the back button and the page actions of the workbench.
#pragma once

class QString;
class QWidget;

namespace qv {

class TDataModuleUi;

class UiPages {
public:
    explicit UiPages(TDataModuleUi& ui) : ui_(ui) {}

    void ShowPage(QWidget* page, bool animated);
    void ShowSubPage(QWidget* page);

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

private:
    TDataModuleUi& ui_;
};

}  // namespace qv
