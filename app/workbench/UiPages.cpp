/*
 * Switches the workbench's pages, the back button and the view selector, all through the main
 * window and the TDataModuleUi shared with the other workbench parts. Every page change passes
 * MayLeaveRecordPageFor first: that saves a pending record edit and refuses the change when the
 * save fails. Sub-pages (database options, settings, about, tag editing) close the drawer and put
 * the header in mode 1 before sliding in. A view change stores the view in ui_ first. It then asks
 * the store either to reload the tags or to refill the record list for that view.
 */
#include "app/workbench/UiPages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/widgets/QvFlowPanel.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDialogs.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

bool UiPages::MayLeaveRecordPageFor(QWidget* page) {
    // Leaving the record page keeps what was typed into any of its fields.
    if (MainForm->TabMain->currentWidget() != MainForm->PageDetail || page == MainForm->PageDetail) return true;
    // The record page gives way only when SavePendingEdit reports success; on false the page stays
    // and no later step of the caller runs.
    return ui_.SavePendingEdit();
}

bool UiPages::ShowPage(QWidget* page, bool animated) {
    if (!MayLeaveRecordPageFor(page)) return false;
    MainForm->TabMain->SetActivePage(page, animated);
    return true;
}

bool UiPages::ShowSubPage(QWidget* page) {
    if (!MayLeaveRecordPageFor(page)) return false;
    MainForm->HideDrawer();
    MainForm->SetHeaderMode(1);
    // Drawer and header are changed before the slide. ShowPage repeats the leave check, so the
    // result still reports whether the page actually changed.
    return ShowPage(page, true);
}

void UiPages::ActionButtonDbOptionsExecute() {
    // The title is set only when the page really changed, so a refused leave keeps the record
    // page's own title.
    if (ShowSubPage(MainForm->PageOpenedDb)) ui_.SetTitle("Database options");
}

void UiPages::ActionButtonSettingsExecute() {
    if (ShowSubPage(MainForm->PageOption)) ui_.SetTitle("Settings");
}

void UiPages::ActionPageAboutExecute() {
    if (ShowSubPage(MainForm->PageAbout)) ui_.SetTitle("About");
}

void UiPages::ActionPageTagExecute() {
    TMainForm& form = *MainForm;
    ui_.Dialogs().SetDialogMask(false);
    // The tag page is filled before it is shown, so it slides in with current contents rather than
    // refilling while visible.
    ui_.FillTagPage();
    if (ShowSubPage(form.PageTag)) ui_.SetTitle("Edit tag");
}

void UiPages::ActionButtonBackExecute() {
    TMainForm& form = *MainForm;
    QWidget* page = form.TabMain->currentWidget();
    // Back from About returns to Settings in header mode 1, not to the home list.
    if (page == form.PageAbout) {
        form.SetHeaderMode(1);
        ShowPage(form.PageOption, true);
        ui_.SetTitle("Settings");
    } else if (page == form.PageDetail) {
        if (!MayLeaveRecordPageFor(form.PageHome)) return;
        ShowViewList(false);
    } else if (page == form.PageHome) {
        // On the home page, back first ends multi-select: the footer hides and the header returns
        // to the one-tag header or the main bar.
        if (form.ListViewRecords->Model()->EditMode()) {
            form.Footer->hide();
            form.ListViewRecords->Model()->SetEditMode(false);
            if (ui_.currentView == kViewOneTag)
                ShowTagListHeader();
            else
                form.SetHeaderMode(0);
        } else if (form.ComboBoxView->currentIndex() == kViewTagsPage) {
            ShowPage(form.PageHomeTags, true);
            form.SetHeaderMode(4);
            ui_.SetView(kViewTagsPage);
            // The tags page counts its tags, as on entering it; the records of one tag may have changed them.
            ui_.Db().ReloadTags();
            form.LabelTitleMaster->setText(ui_.TranslateKey(QStringLiteral("Tag list")));
            ui_.SetTitle("Tag list");
        } else if (ui_.currentView == kViewOneTag) {
            // The caption names the view of the selector: the list is that view's, whole, and its fill
            // shows the count.
            form.SetHeaderMode(0);
            ShowPage(form.PageHome, true);
            const int view = form.ComboBoxView->currentIndex();
            ui_.SetView(view);
            ui_.Db().ChangeView(view, Text());
        }
    } else {
        ShowViewList(true);
    }
}

void UiPages::ShowTagListHeader() {
    MainForm->SetHeaderMode(5);
    MainForm->LabelTitle->setText(ui_.pendingText.isEmpty() ? ui_.TranslateKey(QStringLiteral("NoTags"))
                                                             : ui_.pendingText);
}

void UiPages::ShowViewList(bool animated) {
    TMainForm& form = *MainForm;
    if (ui_.currentView == kViewTagsPage) {
        form.SetHeaderMode(4);
        ShowPage(form.PageHomeTags, animated);
        form.LabelTitleMaster->setText(ui_.TranslateKey(QStringLiteral("Tag list")));
        ui_.SetTitle("Tag list");
    } else if (ui_.currentView == kViewOneTag) {
        ShowTagListHeader();
        ShowPage(form.PageHome, animated);
    } else {
        form.SetHeaderMode(0);
        ShowPage(form.PageHome, animated);
    }
}

void UiPages::ActionChangeDataViewExecute() {
    TMainForm& form = *MainForm;
    const int view = form.ComboBoxView->currentIndex();
    ui_.SetView(view);
    // A record page whose edit could not be saved stays in front (a reopen of its collection comes here);
    // the view behind it changes all the same.
    const bool leave = MayLeaveRecordPageFor(view == 5 ? form.PageHomeTags : form.PageHome);
    if (view == 5) {
        form.ButtonMultiSelect->hide();
        ui_.Db().ReloadTags();
        form.LabelTitleMaster->setText(ui_.TranslateKey(QStringLiteral("Tag list")));
        // Tags are reloaded and the caption set even when leaving is refused, so the tags page is
        // current once it is shown.
        if (!leave) return;
        form.SetHeaderMode(4);
        ShowPage(form.PageHomeTags, false);
        ui_.SetTitle("Tag list");
    } else {
        form.ButtonMultiSelect->show();
        if (leave) {
            form.SetHeaderMode(0);
            ShowPage(form.PageHome, false);
        }
        // The list is refilled for the new view whether or not the record page stayed in front.
        ui_.Db().ChangeView(view, Text());
    }
}

void UiPages::ActionSearchRecordsExecute(const QString& text) {
    TMainForm& form = *MainForm;
    form.ListViewRecords->SetFilterText(text);
    // The tags page has its own count; the search waits on the record list underneath.
    if (ui_.currentView != 5) ui_.ShowRecordCount(form.ListViewRecords->ShownCount());
}

void UiPages::RefillShownView() {
    const int view = ui_.currentView;
    if (view == kViewTagsPage)
        ui_.Db().ReloadTags();
    else
        ui_.Db().ChangeView(view, view == kViewOneTag ? ToText(ui_.pendingText) : Text());
}

void UiPages::ResetViewSelector() {
    TMainForm& form = *MainForm;
    QvListModel* records = form.ListViewRecords->Model();
    if (records->EditMode()) {
        form.Footer->hide();
        records->SetEditMode(false);
    }
    {
        // The blocker keeps clearing the search box from running its change handler. The filter is
        // reset directly on the next line instead.
        const QSignalBlocker quiet(form.EditSearch);
        form.EditSearch->clear();
    }
    form.ListViewRecords->SetFilterText(QString());
    form.ComboBoxView->setCurrentIndex(0);
    // The handler reads index 0 from the selector, so the collection opens on its first view.
    ActionChangeDataViewExecute();
}

}  // namespace qv
