/*
 * Drives the cloud side of the main window and answers the cloud module through the NetWorkbench
 * callbacks. While there is no token, the Sync button leads to QR or account sign-in; while no
 * server is set, it leads to the notebook choice; otherwise it leads to a sync. Sign-in ends in
 * FinishSignIn, a chosen notebook in BindNotebook and its sync question, and the sync answer in
 * FinishSync. QR pictures are fetched on threads of their own, each tagged with a generation
 * number, and handed back to the main thread through qrImages_, where only the newest is shown.
 * Questions that come while the workbench is locked wait in held_ until AskHeldQuestions replays
 * them for the same collection.
 */
#include "app/workbench/UiCloud.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "app/widgets/QvIcons.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvOwnedDialog.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/Links.h"
#include "app/workbench/NetBridge.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecords.h"
#include "cloud/DeviceIdentity.h"
#include "cloud/HttpClient.h"
#include "cloud/TDataModuleNet.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/DebugLog.h"
#include "store/support/RecordTime.h"

namespace qv {

namespace {
// Holds the bare title, since the display text may carry the description on a second line.
constexpr int kNotebookTitleRole = Qt::UserRole + 1;

// The title over its description, as a list row shows a detail line.
QListWidgetItem* NotebookListItem(const QString& uuid, const QString& title, const QString& description) {
    const QString shown = description.isEmpty() ? title : title + QLatin1Char('\n') + description;
    auto* item = new QListWidgetItem(QIcon(IconPixmap(QStringLiteral("list-notebook"), 32)), shown);
    item->setData(Qt::UserRole, uuid);
    item->setData(kNotebookTitleRole, title);
    item->setToolTip(description);
    // Rows with a description get 58 px of height for the second line; rows without one get 48.
    item->setSizeHint(QSize(0, description.isEmpty() ? 48 : 58));
    return item;
}
}  // namespace

// The password answer lowers the dialog mask whatever the result, and asks for a renewed token
// only on OK.
UiCloud::UiCloud(TDataModuleUi& ui) : ui_(ui) {
    ui_.Dialogs().SetInputHandler(kInputRemotePassword, [this](int result, const QStringList& values) {
        ui_.Dialogs().SetDialogMask(false);
        if (result == kModalOk && DataModuleNet) DataModuleNet->RequestRenewToken(ToText(values.value(0)));
    });
    ui_.Dialogs().SetConfirmHandler(kConfirmSync, [this](int result) { OnSyncConfirm(result); });
    ui_.Dialogs().SetConfirmHandler(kConfirmUpgrade, [this](int result) { OnUpgradeConfirm(result); });
}

UiCloud::~UiCloud() {
    // Every fetch is told to cancel before any is joined, so they wind down together instead of
    // one after another.
    for (auto& fetch : qrFetches_) fetch->cancel = true;
    for (auto& fetch : qrFetches_) fetch->thread.join();
    // notice_ is null once the box has closed and deleted itself; a box still open is deleted
    // here.
    if (notice_) delete notice_.data();
}

// The checks run in order: no token leads to sign-in, a token without a server leads to the
// notebook choice, and only both together start a sync.
void UiCloud::ActionButtonDoSyncExecute() {
    ui_.ActionButtonHideIKnowExecute();
    const QvDbConfig& config = ui_.Db().GetConfig();
    if (!IsTokenPresent(config.token)) {
        ShowQrLogin();
        return;
    }
    if (config.server.empty()) {
        ShowNotebookChoice();
        return;
    }
    SyncAndSpin();
}

void UiCloud::SyncAndSpin() {
    if (!DataModuleNet) return;
    // Read before the request, so the comparison after it tells whether this call is what turned
    // NetBusy on.
    const bool wasBusy = NetBusy.load();
    DataModuleNet->RequestSync();
    // The button spins only for a sync that was sent; a refused one would spin until the next sync.
    if (!wasBusy && NetBusy.load()) MainForm->SetSyncAnimation(true);
}

void UiCloud::ShowQrLogin() {
    TMainForm& form = *MainForm;
    form.LayoutWechat->show();
    form.LayoutAccountLogin->hide();
    form.ImageQrcode->clear();
    // When the sync page cannot be shown, no QR code is requested.
    if (!ui_.Pages().ShowSubPage(form.PageSync)) return;
    form.LabelTitle->setText(ui_.TranslateKey(QStringLiteral("Sync")));
    if (DataModuleNet) DataModuleNet->RequestQrCode();
}

void UiCloud::ActionButtonAccountLoginExecute() {
    MainForm->LayoutWechat->hide();
    MainForm->LayoutAccountLogin->show();
    MainForm->EditSyncAccount->setFocus();
}

void UiCloud::ActionButtonWechatLoginExecute() {
    MainForm->LayoutAccountLogin->hide();
    MainForm->LayoutWechat->show();
}

void UiCloud::ActionNetLoginExecute() {
    if (!DataModuleNet) return;
    DataModuleNet->RequestLogin(ToText(MainForm->EditSyncAccount->text()), ToText(MainForm->EditSyncPassword->text()));
}

void UiCloud::ShowQrCode(const Text& imageAddress) {
    // Each request takes a new generation number; OnQrImage drops any picture whose number is no
    // longer the latest.
    const unsigned generation = ++qrGeneration_;
    HttpRequest request;
    request.url = Utf16ToUtf8(imageAddress);
    // The picture's address comes from the account service's answer: held to https like every handed-out one.
    HttpOptions options = HttpOptionsOf(DataModuleNet ? DataModuleNet->Settings() : CloudSettings{});
    // Only the newest picture counts: the older downloads are cancelled, the ended ones joined.
    for (auto& fetch : qrFetches_) fetch->cancel = true;
    // Only fetches whose thread has ended are joined and removed here, so each join returns at
    // once; cancelled ones still running stay listed until a later request or the destructor.
    std::erase_if(qrFetches_, [](std::unique_ptr<QrFetch>& fetch) {
        if (!fetch->ended) return false;
        fetch->thread.join();
        return true;
    });
    auto fetch = std::make_unique<QrFetch>();
    // The fetch lives on the heap, so the thread's pointer to it and options.cancel stay valid
    // while the vector grows.
    QrFetch* mine = fetch.get();
    options.cancel = &mine->cancel;
    mine->thread = std::thread([this, mine, generation, request, options] {
        const HttpAnswer answer = PerformHttp(request, options);
        if (!answer.cancelled) {
            const NetMessage failure =
                !answer.received || answer.status >= 400 ? FailureMessageOf(answer) : NetMessage{};
            if (!answer.received) DebugLog("net: QR picture -> " + answer.error);
            const QByteArray bytes = QByteArray::fromStdString(answer.body);
            // The result is posted even on failure, so the main thread can report it; a cancelled
            // fetch posts nothing.
            qrImages_.Post([this, generation, bytes, failure] { OnQrImage(generation, bytes, failure); });
        }
        // Set last, after the post, so the main thread joins only threads that are past all their
        // work.
        mine->ended = true;
    });
    qrFetches_.push_back(std::move(fetch));
}

std::size_t UiCloud::QrFetchesUnderWay() const {
    return std::count_if(qrFetches_.begin(), qrFetches_.end(),
                         [](const std::unique_ptr<QrFetch>& fetch) { return !fetch->ended; });
}

void UiCloud::OnQrImage(unsigned generation, const QByteArray& bytes, const NetMessage& failure) {
    // A newer code may have been asked for meanwhile: only its picture counts.
    if (generation != qrGeneration_.load() || !MainForm) return;
    if (!failure.key.empty()) {
        ShowNetMessage(failure.key, failure.args);
        return;
    }
    QPixmap image;
    // Bytes that do not load as an image give a prompt and leave the label as it was.
    if (!image.loadFromData(bytes)) {
        ui_.ShowPrompt(QStringLiteral("msgQrCodeUnreadable"));
        return;
    }
    QLabel* label = MainForm->ImageQrcode;
    // Scaled to the label's current size with the aspect ratio kept.
    label->setPixmap(image.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

bool UiCloud::IsQrLayoutShown() {
    // True only while the sync page is current and its QR layout is not hidden.
    return MainForm && MainForm->TabMain->currentWidget() == MainForm->PageSync && !MainForm->LayoutWechat->isHidden();
}

void UiCloud::FinishSignIn(const Text& token, const Text& nickname) {
    ui_.Db().ConfigLogin(token, nickname);
    // The list is cleared so that ShowNotebookChoice, finding it empty, asks for the new account's
    // notebooks afresh.
    MainForm->listNotebooksSel->clear();
    ShowSyncInfo(ui_.Db().GetConfig());
    ShowNotebookChoice();
}

void UiCloud::ShowNotebookChoice() {
    TMainForm& form = *MainForm;
    if (!ui_.Pages().ShowPage(form.PageNotebooksSel, true)) return;
    // Notebooks are requested only for an empty list, and FillNotebooks appends them, so a list
    // already filled is not doubled.
    if (form.listNotebooksSel->count() == 0 && DataModuleNet) DataModuleNet->RequestNotebooks();
    form.SetHeaderMode(6);
    form.LabelTitle->setText(ui_.TranslateKey(QStringLiteral("Sync")));
}

void UiCloud::FillNotebooks(const std::vector<NotebookItem>& notebooks) {
    QListWidget* list = MainForm->listNotebooksSel;
    // An empty answer hides the list and adds nothing.
    if (notebooks.empty()) {
        list->hide();
        return;
    }
    list->show();
    for (const NotebookItem& notebook : notebooks)
        list->addItem(NotebookListItem(ToQ(notebook.uuid), ToQ(notebook.title), ToQ(notebook.description)));
}

void UiCloud::InsertNotebookItem(const Text& uuid, const Text& title, const Text& description) {
    MainForm->listNotebooksSel->show();
    // A newly made notebook goes to the top, and the list is shown in case an empty answer had
    // hidden it.
    MainForm->listNotebooksSel->insertItem(0, NotebookListItem(ToQ(uuid), ToQ(title), ToQ(description)));
}

void UiCloud::ChooseNotebook(QListWidgetItem* item) {
    if (!item || !DataModuleNet) return;
    const QString chosen = item->data(Qt::UserRole).toString();
    const QString bound = ToQ(ui_.Db().GetConfig().notebookUuid);
    // A collection already bound to one notebook may only choose that one again; with no bound
    // notebook, any choice is sent.
    if (!bound.isEmpty() && bound != chosen) {
        ShowMessage(QStringLiteral("msgSyncedDiffer"));
        return;
    }
    DataModuleNet->RequestSelectNotebook(ToText(chosen), Text());
}

void UiCloud::ActionButtonCreateNotebookExecute() {
    ui_.Dialogs().AskNotebookTitle();
    // No dialog means none was opened, and nothing is connected.
    QvInputDialog* dialog = ui_.Dialogs().OpenInput();
    if (!dialog) return;
    // The dialog family clears the mask; the title itself is ours to send.
    QObject::connect(dialog, &QvInputDialog::answered, &context_, [](int result, const QStringList& values) {
        if (result == kModalOk && DataModuleNet) DataModuleNet->RequestCreateNotebook(ToText(values.value(0)), Text());
    });
}

void UiCloud::BindNotebook(const Text& token, const Text& dataSite, const Text& session, const Text& uuid,
                           const Text& title) {
    // The edit on the record page is kept under the key it was typed under, before the work begins.
    ui_.Records().SavePendingEdit();
    // When the re-keying under progress fails, no sync question is asked.
    if (!WithProgress(ui_.TranslateOrKey(QStringLiteral("Re-keying")),
                      [&] { return ui_.Db().SelectNotebook(token, dataSite, session, uuid, title); }))
        return;
    AskWhenUnlocked(
        [this] { ui_.Dialogs().AskConfirm(ui_.TranslateKey(QStringLiteral("msgSyncConfirm")), kConfirmSync); });
}

void UiCloud::OnSyncConfirm(int modalResult) {
    ui_.Dialogs().SetDialogMask(false);
    // The page goes back whatever the answer; only Yes starts a sync.
    if (modalResult == kModalYes) SyncAndSpin();
    ui_.Pages().ActionButtonBackExecute();
}

void UiCloud::FinishSync(const std::string& answer) {
    MainForm->SetSyncAnimation(false);
    // The edit on the record page goes in first: the answer then meets it as a local change, and the
    // store keeps it (as a copy) instead of deleting or replacing it unseen.
    ui_.Records().SavePendingEdit();
    // The records and the open record are reloaded, and the OK prompt shown, only when the answer
    // was applied.
    if (WithProgress(ui_.TranslateOrKey(QStringLiteral("Syncing")), [&] { return ui_.Db().ApplySync(answer); })) {
        ui_.Db().ReloadRecords();
        ui_.Records().ReloadOpenRecord();
        ui_.ShowPrompt(ToQ(ErrorKeyOf(kErrOk)));
    }
    // A refused answer changed nothing and has been said: by the store, or by the bar while other work held it.
    ui_.ShowSyncFlag();
}

void UiCloud::ConfirmUpgrade(const Text& answer) {
    // The session is captured now but stored in upgradeSession_ only when the question is actually
    // asked, so a question held through a lock sets its own session when it finally shows.
    AskWhenUnlocked([this, session = ToQ(answer)] {
        upgradeSession_ = session;
        ui_.Dialogs().AskConfirm(ui_.TranslateKey(QStringLiteral("msgUpgradeConfirm")), kConfirmUpgrade);
    });
}

void UiCloud::OnUpgradeConfirm(int modalResult) {
    ui_.Dialogs().SetDialogMask(false);
    // The spinner stops whether or not the upgrade goes ahead.
    MainForm->SetSyncAnimation(false);
    if (modalResult != kModalYes) return;
    ui_.Records().SavePendingEdit();
    // The renew prompt follows only a successful re-key.
    if (WithProgress(ui_.TranslateOrKey(QStringLiteral("Re-keying")),
                     [&] { return ui_.Db().RenewKey(ToText(upgradeSession_)); }))
        ShowMessage(QStringLiteral("msgRenewPrompt"));
}

void UiCloud::ShowSyncInfo(const QvDbConfig& config) {
    TMainForm& form = *MainForm;
    form.ListBoxItemAccount->SetDetail(ToQ(config.nickname));
    form.ListBoxItemNotebook->SetDetail(ToQ(config.notebookTitle));
    // The synced time is formatted from config.syncedAt and shown after the translated label.
    form.ListBoxItemSynced->SetText(ui_.TranslateKey(QStringLiteral("Synced at")) + QStringLiteral(" : ") +
                                    ToQ(FormatRecordTime(config.syncedAt)));
    form.ListBoxSynced->show();
}

void UiCloud::ActionWorkSignOutExecute() {
    // Signing out from the database page only hides the synced rows; SignOutAndShowLogin also
    // stops the spinner and opens the QR sign-in.
    ui_.Db().ConfigSignOut();
    MainForm->ListBoxSynced->hide();
}

void UiCloud::SignOutAndShowLogin() {
    MainForm->SetSyncAnimation(false);
    ui_.Db().ConfigSignOut();
    ShowQrLogin();
}

void UiCloud::AskRemotePassword() {
    AskWhenUnlocked([this] {
        ui_.Dialogs().AskInput(kInputRemotePassword, ui_.TranslateKey(QStringLiteral("QueryRemotePassword")),
                               QString());
    });
}

void UiCloud::ShowNetPrompt(const Text& text) { ui_.ShowPrompt(ToQ(text)); }

// Each argument is converted, then filled into the key's translation by Message before the prompt
// shows it.
void UiCloud::ShowNetMessage(const Text& key, const std::vector<Text>& args) {
    QStringList texts;
    for (const Text& arg : args) texts << ToQ(arg);
    ui_.ShowPrompt(ui_.Message(ToQ(key), texts));
}

void UiCloud::SetBusyIndicator(bool on) { MainForm->SetBusyIndicator(on); }

void UiCloud::SetSyncFlagVisible(bool visible) { MainForm->RoundRectSyncFlag->setVisible(visible); }

void UiCloud::ShowNotice(const Text& title, const Text& link) {
    // While locked, the same notice is asked again after the unlock, with the same title and link.
    if (ui_.locked) {
        AskWhenUnlocked([this, title, link] { ShowNotice(title, link); });
        return;
    }
    QString text = ToQ(title) + QStringLiteral("\r\n\r\n\r\n");
    // The extra prompt line is added only when there is a link for OK to open.
    if (!link.empty()) text += ui_.TranslateKey(QStringLiteral("NotifyPrompt"));
    auto* box = new QMessageBox(QMessageBox::Information, ui_.TranslateKey(QStringLiteral("NotifyTitle")), text,
                                QMessageBox::Ok | QMessageBox::Cancel);
    box->setObjectName(QStringLiteral("NoticeDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Ok)->setText(ui_.TranslateOrKey(QStringLiteral("OK")));
    box->button(QMessageBox::Cancel)->setText(ui_.TranslateOrKey(QStringLiteral("Cancel")));
    const QString url = ToQ(link);
    // Only the OK button opens the link; context_ as receiver ends the connection with this
    // object.
    QObject::connect(box, &QMessageBox::finished, &context_, [box, url](int) {
        if (box->clickedButton() == box->button(QMessageBox::Ok)) OpenUrl(url);
    });
    notice_ = box;
    // Not modal, so it never holds the main window back.
    OpenOverWindow(box, MainForm, DialogOpening{true, false, nullptr});
}

void UiCloud::ShowMessage(const QString& key) {
    if (ui_.locked) {
        AskWhenUnlocked([this, key] { ShowMessage(key); });
        return;
    }
    // Unlike the notice, this box has the main form as parent.
    auto* box = new QMessageBox(QMessageBox::Information, ui_.TranslateOrKey(QStringLiteral("Quivra")),
                                ui_.TranslateKey(key), QMessageBox::Ok, MainForm);
    box->setObjectName(QStringLiteral("CloudMessageDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Ok)->setText(ui_.TranslateOrKey(QStringLiteral("OK")));
    message_ = box;
    OpenOverWindow(box, MainForm);
}

void UiCloud::AskWhenUnlocked(std::function<void()> ask) {
    // Outside the lock, ask runs at once. heldFor_ is set only by the first held question, so it
    // records the collection that was open when the waiting began.
    if (!ui_.locked) {
        ask();
        return;
    }
    if (held_.empty()) heldFor_ = ui_.openDbPath;
    held_.push_back(std::move(ask));
}

void UiCloud::AskHeldQuestions(const QString& openedPath) {
    std::vector<std::function<void()>> held = std::move(held_);
    // Emptied explicitly, since a moved-from vector need not be empty; the held questions leave
    // the list whichever way the path check goes.
    held_.clear();
    // An upgrade or a sync question belongs to the collection it came for.
    if (openedPath != heldFor_) return;
    // Asked after the unlock's own answer is done with; each waits again should the lock come back first.
    QMetaObject::invokeMethod(
        &context_,
        [this, held = std::move(held)] {
            for (const std::function<void()>& ask : held) AskWhenUnlocked(ask);
        },
        Qt::QueuedConnection);
}

QString NotebookTitleOf(const QListWidgetItem* item) {
    // A null item gives an empty title.
    return item ? item->data(kNotebookTitleRole).toString() : QString();
}

}  // namespace qv
