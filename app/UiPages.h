// Page switching, the back button and the page actions of the workbench.
#pragma once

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

private:
    void SetTitle(const char* key);

    TDataModuleUi& ui_;
};

}  // namespace qv
