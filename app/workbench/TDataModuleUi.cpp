/*
 * Holds the workbench state behind the main window and wires its action families together. The
 * constructor makes each family object with a reference back to this one, registers the dialog
 * answers and the shell's lock and menu handlers, and points the cloud module at the cloud pages.
 * The window's host calls then drive start-up (ActionWorkUiLoadExecute), the saving of the window
 * bounds, and shut-down. Between those calls it translates keys, fills numbered message patterns,
 * shows the timed message strip, and keeps the window caption, the record count and the current
 * record row. The instance is published through the global DataModuleUi for the rest of the
 * workbench.
 */
#include "app/workbench/TDataModuleUi.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "BuildSettings.h"
#include "app/platform/IdleTime.h"
#include "app/platform/ShellIntegration.h"
#include "app/widgets/QvFlowPanel.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/window/UiDocking.h"
#include "app/workbench/NetBridge.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiDrops.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/UiSettings.h"
#include "app/workbench/UiTags.h"
#include "cloud/TDataModuleNet.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

// Set by the constructor, and cleared by the destructor only if it still points at that instance.
TDataModuleUi* DataModuleUi = nullptr;

namespace {
// How long, in milliseconds, a message strip stays shown before TimerPromptTimer hides it.
constexpr int kPromptMs = 1800;
// Interval, in milliseconds, at which the lock timer hands over to UiLinksLock's lock check.
constexpr int kLockCheckMs = 2000;
}  // namespace

// Both timers are children of this object, so they go with it. The family objects are made after
// the timers and in this order; dialogs_ must exist before cloud_, because UiCloud's constructor
// registers its own input and confirm handlers through Dialogs().
TDataModuleUi::TDataModuleUi(TDataModuleDb& db, ShellIntegration& shell)
    : TimerLock(new QTimer(this)), TimerPrompt(new QTimer(this)), db_(db), shell_(shell) {
    DataModuleUi = this;
    setObjectName(QStringLiteral("DataModuleUi"));
    TimerLock->setObjectName(QStringLiteral("TimerLock"));
    TimerLock->setInterval(kLockCheckMs);
    TimerPrompt->setObjectName(QStringLiteral("TimerPrompt"));
    TimerPrompt->setInterval(kPromptMs);
    connect(TimerPrompt, &QTimer::timeout, this, &TDataModuleUi::TimerPromptTimer);
    pages_ = std::make_unique<UiPages>(*this);
    databases_ = std::make_unique<UiDatabases>(*this);
    records_ = std::make_unique<UiRecords>(*this);
    dialogs_ = std::make_unique<UiDialogs>(*this);
    settings_ = std::make_unique<UiSettings>(*this);
    recordMenu_ = std::make_unique<UiRecordMenu>(*this);
    tags_ = std::make_unique<UiTags>(*this);
    drops_ = std::make_unique<UiDrops>(*this);
    linksLock_ = std::make_unique<UiLinksLock>(*this);
    cloud_ = std::make_unique<UiCloud>(*this);
    // The cloud module, made before this one, hands its answers to the cloud pages from now on.
    if (DataModuleNet) DataModuleNet->SetWorkbench(cloud_.get());
    // Parented to this object; the links-lock family reads idle time only through the function
    // passed on the next line.
    idle_ = new IdleTime(this);
    linksLock_->SetIdleSource([this] { return idle_->IdleMilliseconds(); });
    // A tick skipped while StoreProgress is busy is not made up; the next tick, 2000 ms later,
    // checks again.
    connect(TimerLock, &QTimer::timeout, this, [this] {
        // The lock closes the record page and asks for the password: not while store work runs.
        if (!StoreProgress || !StoreProgress->Busy()) linksLock_->TimerLockTimer();
    });
    // Both shell handlers capture this; the destructor replaces them with an empty set before this
    // object goes.
    shell_.SetHandlers({[this] { linksLock_->LockDatabase(); }, [this] { linksLock_->ActionMenuMainExecute(); }});

    // Each answer is routed by its dialog id to the family that asked, so the dialog family calls
    // back without knowing the families.
    dialogs_->SetInputHandler(kInputDatabasePassword, [this](int result, const QStringList& values) {
        databases_->OnDatabasePasswordAnswer(result, values);
    });
    dialogs_->SetInputHandler(kInputRecordPassword, [this](int result, const QStringList& values) {
        records_->OnRecordPasswordAnswer(result, values);
    });
    dialogs_->SetPasswordChangeHandlers(
        [this](int result, const QStringList& values) { databases_->OnDatabasePasswordChangeAnswer(result, values); },
        [this](int result, const QStringList& values) { recordMenu_->OnRecordPasswordChangeAnswer(result, values); });
    dialogs_->SetConfirmHandler(kConfirmDeleteRecord,
                                [this](int result) { recordMenu_->OnDeleteRecordConfirm(result); });
    dialogs_->SetConfirmHandler(kConfirmRestoreVersion,
                                [this](int result) { recordMenu_->OnRestoreVersionConfirm(result); });
    dialogs_->SetConfirmHandler(kConfirmDeleteChecked,
                                [this](int result) { recordMenu_->OnDeleteCheckedConfirm(result); });
    dialogs_->SetConfirmHandler(kConfirmDiscardEdit, [this](int result) { linksLock_->OnDiscardEditConfirm(result); });
}

// Undoes the constructor's hooks. The cloud module is unhooked only when this is the published
// instance, so a second instance cannot unhook the first one's cloud pages.
TDataModuleUi::~TDataModuleUi() {
    if (DataModuleNet && DataModuleUi == this) DataModuleNet->SetWorkbench(nullptr);
    if (MainForm) MainForm->SetHost(nullptr);
    shell_.SetHandlers({});
    if (DataModuleUi == this) DataModuleUi = nullptr;
}

// Empty when there is no main form or no translation for key.
QString TDataModuleUi::TranslateKey(const QString& key) const {
    return MainForm ? MainForm->Translate(key) : QString();
}

// Falls back to the key itself, so an untranslated key still shows something.
QString TDataModuleUi::TranslateOrKey(const QString& key) const {
    const QString text = TranslateKey(key);
    return text.isEmpty() ? key : text;
}

// Reads the pattern left to right: a '%' followed by a digit n with 1 <= n <= args.size() becomes
// args[n-1], and both characters are consumed; anything else is copied. For "Copied %1 of %2" with
// args {"3", "%2"} the result is "Copied 3 of %2", since the output is never rescanned. Only one
// digit is read, so "%10" gives args[0] followed by "0", and "%0", or "%3" with two args, stays as
// written.
QString TDataModuleUi::Message(const QString& key, const QStringList& args) const {
    const QString pattern = TranslateOrKey(key);
    QString text;
    text.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A '%' in the last position has no digit after it, gets -1, and is copied as is.
        const int n = i + 1 < pattern.size() && pattern[i] == u'%' ? pattern[i + 1].digitValue() : -1;
        if (n >= 1 && n <= args.size()) {
            text += args[n - 1];
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

// Expects MainForm to be set; a key without a translation leaves the title empty.
void TDataModuleUi::SetTitle(const char* key) { MainForm->LabelTitle->setText(TranslateKey(QString::fromLatin1(key))); }

// Stopping before the strip shows and starting after it restarts the countdown, so a prompt that
// replaces another still stays the full 1800 ms.
void TDataModuleUi::ShowPrompt(const QString& text) {
    const QString shown = TranslateOrKey(text);
    // Empty text, or text that translates to empty, leaves the current strip as it is.
    if (shown.isEmpty() || !MainForm) return;
    TimerPrompt->stop();
    MainForm->ShowMessageStrip(shown);
    TimerPrompt->start();
}

void TDataModuleUi::TimerPromptTimer() {
    // The timer repeats, so it is stopped here to fire only once per prompt.
    TimerPrompt->stop();
    if (MainForm) MainForm->HideMessageStrip();
}

// View 6 names the tag filter from pendingText. Views 1 to 5 use the matching ComboBoxView item,
// and any other value, such as 0 or 9, falls back to item 0.
QString TDataModuleUi::ViewName(int view) const {
    if (view == 6) {
        return pendingText.isEmpty() ? TranslateKey(QStringLiteral("NoTags"))
                                     : TranslateKey(QStringLiteral("Tags")) + QStringLiteral(" : ") + pendingText;
    }
    const int index = view >= 1 && view <= 5 ? view : 0;
    return MainForm->ComboBoxView->itemText(index);
}

// The caption joins the translated app name, the collection's file name without its last suffix
// (notes.qdb gives notes), the view name, the count and the translated word for items. Without a
// main form nothing changes.
void TDataModuleUi::ShowRecordCount(int count) {
    if (!MainForm) return;
    const QString caption = QStringLiteral("%1 - %2 | %3 | %4 %5")
                                .arg(TranslateKey(QStringLiteral("Quivra")), QFileInfo(uiState.path).completeBaseName(),
                                     ViewName(currentView))
                                .arg(count)
                                .arg(TranslateKey(QStringLiteral("items")));
    MainForm->setWindowTitle(caption);
    MainForm->LabelCounts->setText(QStringLiteral("(%1)").arg(count));
}

void TDataModuleUi::EnableDatabaseControls(bool enabled) {
    MainForm->toolAdd->setEnabled(enabled);
    MainForm->toolSync->setEnabled(enabled);
    MainForm->PanelDb->setEnabled(enabled);
}

// The red mark shows while the stored config's synced field is 0.
void TDataModuleUi::ShowSyncFlag() { MainForm->RoundRectSyncFlag->setVisible(db_.GetConfig().synced == 0); }

QString TDataModuleUi::VersionText() const {
    // The version is compiled in from the build; four numbers, as the executable's own would be.
    QString version = QString::fromLatin1(settings::kVersion);
    if (version.split(QLatin1Char('.')).size() != 4) version = QStringLiteral("?");
    return QStringLiteral("V %1").arg(version);
}

// The persistent index goes invalid when the model resets or its row is removed, which is what
// makes this null instead of some other item.
const QvListItem* TDataModuleUi::CurrentItem() const {
    if (!currentItem.isValid() || !MainForm) return nullptr;
    return MainForm->ListViewRecords->Model()->ItemAt(currentItem.row());
}

void TDataModuleUi::SetCurrentRow(int row) {
    auto* model = MainForm->ListViewRecords->Model();
    // A row outside 0 to Count()-1, such as -1 or Count() itself, clears the current item.
    currentItem = row >= 0 && row < model->Count() ? QPersistentModelIndex(model->index(row)) : QPersistentModelIndex();
}

// Order matters here: the UI state is loaded before the tag panels and stored settings are shown,
// and the first-run flag is read from it before it is cleared.
void TDataModuleUi::ActionWorkUiLoadExecute() {
    TMainForm& form = *MainForm;
    // What a killed run left in the data folder (an export or a creation cut short) goes before anything.
    RemoveDataFolderLeftovers();
    ini_.LoadSaveUiState(uiState, true);
    tags_->LoadPanels();

    settings_->ShowStoredValues();
    settings_->ApplyDocStyle();

    const bool firstRun = uiState.firstRun != 0;
    form.LayoutStart->setVisible(firstRun);
    form.ListBoxAbout->setVisible(!firstRun);
    // The callout points at the add button, which the welcome page hides: it waits for the list.
    form.LayoutAdd->setVisible(false);
    calloutPending = firstRun;

    form.ListBoxItemAbout->SetDetail(VersionText());
    form.ListBoxItemAboutVersion->SetDetail(VersionText());

    shell_.CreateUpdaterKey();
    shell_.RegisterFileType();
    shell_.InstallShellHooks(&form, TranslateKey(QStringLiteral("TrayIcon")));

    // A first run clears the flag in uiState, which the next ActionWorkSaveUiStateExecute writes
    // out, and shows the welcome page instead of opening a collection.
    if (firstRun) {
        uiState.firstRun = 0;
        shell_.CreateDesktopShortcut(TranslateKey(QStringLiteral("Quivra")) + QStringLiteral(".Lnk"));
        shell_.SetAutoStart(true);
        form.Docking()->CentreWindow();
        form.show();
        form.HeaderMaster->hide();
        form.HeaderBack->hide();
        pages_->ShowPage(form.PageAbout, false);
        form.Docking()->StartWelcome();
    } else {
        databases_->RestoreWindowBounds();
        databases_->OpenLastDatabase();
    }

    // Signals are blocked so that showing the current auto-start state does not run the switch's
    // own change handler.
    form.SwitchStartup->blockSignals(true);
    form.SwitchStartup->setChecked(shell_.IsAutoStartOn());
    form.SwitchStartup->blockSignals(false);

    // An install whose device service is still the reserved default has nobody to report to.
    if (DataModuleNet && IsConfiguredService(DataModuleNet->Settings().bossBaseUrl)) DataModuleNet->ReportDevice();
}

void TDataModuleUi::ActionWorkSaveUiStateExecute() {
    TMainForm& form = *MainForm;
    // Maximised or minimised bounds are not the user's window: then nothing is written at all.
    if (form.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
    // Only the bounds of the normal window state get here, so a restore puts the window back where
    // it last was unmaximised.
    uiState.left = form.x();
    uiState.top = form.y();
    uiState.width = form.width();
    uiState.height = form.height();
    EnsureDataFolder();
    ini_.LoadSaveUiState(uiState, false);
}

// Tag panels are unloaded only while the main form exists; the shell hooks are removed either way.
void TDataModuleUi::ActionWorkUiUnloadExecute() {
    if (MainForm) tags_->UnloadPanels();
    shell_.RemoveShellHooks();
}

void TDataModuleUi::ActionButtonShowMasterExecute() {
    if (MainForm->DrawerShown())
        MainForm->HideDrawer();
    else
        MainForm->ShowDrawer();
}

// Clears the pending flag as well, so ShowPendingCallout will not bring the callout back.
void TDataModuleUi::ActionButtonHideIKnowExecute() {
    calloutPending = false;
    MainForm->LayoutAdd->hide();
}

// These forward to the family that owns the work, for families that may only reach upward through
// this module.
bool TDataModuleUi::SavePendingEdit() { return records_->SavePendingEdit(); }

void TDataModuleUi::FillTagPage() { tags_->FillTagPage(); }

bool TDataModuleUi::OpeningDatabase() const { return databases_->Opening(); }

void TDataModuleUi::ExitWorkbench() { linksLock_->ActionMenuExitExecute(); }

NetWorkbench& TDataModuleUi::CloudPages() const { return *cloud_; }

bool TDataModuleUi::HasTray() const { return shell_.HasTray(); }

bool TDataModuleUi::MayEndRun() { return linksLock_->MayEndRun(); }

void TDataModuleUi::WindowMaximised(QWidget* window, bool maximised) { shell_.WindowMaximised(window, maximised); }

void TDataModuleUi::LanguageApplied() { settings_->TranslatePopupMenu(); }

void TDataModuleUi::ShowPendingCallout() {
    // The flag is cleared on showing, so the callout appears once per time it is made pending;
    // raise keeps it above the list.
    if (!calloutPending) return;
    calloutPending = false;
    MainForm->LayoutAdd->show();
    MainForm->LayoutAdd->raise();
}

}  // namespace qv
