// The cloud pages: the Sync button and its red mark, sign-in by account or QR code, the
// notebook choice, the synced rows of the database page, sign-out, and the questions asked
// during a sync. It is also what the cloud module calls back with each answer.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/platform/ThreadHandOff.h"
#include "cloud/NetFailure.h"
#include "cloud/NetWorkbench.h"

class QListWidgetItem;

namespace qv {

class TDataModuleUi;
struct QvDbConfig;

class UiCloud final : public NetWorkbench {
public:
    explicit UiCloud(TDataModuleUi& ui);
    ~UiCloud() override;
    UiCloud(const UiCloud&) = delete;
    UiCloud& operator=(const UiCloud&) = delete;

    void ActionButtonDoSyncExecute();
    void ShowQrLogin();
    void ActionButtonAccountLoginExecute();
    void ActionButtonWechatLoginExecute();
    void ActionNetLoginExecute();
    void ShowNotebookChoice();
    void ChooseNotebook(QListWidgetItem* item);
    void ActionButtonCreateNotebookExecute();
    void OnSyncConfirm(int modalResult);
    void OnUpgradeConfirm(int modalResult);
    void ShowSyncInfo(const QvDbConfig& config);
    void ActionWorkSignOutExecute();

    // What the cloud module asks for.
    void ShowNetPrompt(const Text& text) override;
    void ShowNetMessage(const Text& key, const std::vector<Text>& args) override;
    void SetBusyIndicator(bool on) override;
    void SetSyncFlagVisible(bool visible) override;
    void ShowQrCode(const Text& imageAddress) override;
    bool IsQrLayoutShown() override;
    void FinishSignIn(const Text& token, const Text& nickname) override;
    void FillNotebooks(const std::vector<NotebookItem>& notebooks) override;
    void InsertNotebookItem(const Text& uuid, const Text& title, const Text& description) override;
    void BindNotebook(const Text& token, const Text& dataSite, const Text& session, const Text& uuid,
                      const Text& title) override;
    void FinishSync(const std::string& answer) override;
    void ConfirmUpgrade(const Text& answer) override;
    void SignOutAndShowLogin() override;
    void AskRemotePassword() override;
    void ShowNotice(const Text& title, const Text& link) override;

    // After the unlock of the collection at path: the questions that came while locked, in the
    // order they came (none when another collection opened meanwhile).
    void AskHeldQuestions(const QString& openedPath);
    // Questions waiting for the unlock, for tests.
    std::size_t HeldQuestions() const { return held_.size(); }

    // The boxes open now, for tests.
    QMessageBox* OpenMessage() const { return message_; }
    QMessageBox* OpenNotice() const { return notice_; }
    // Picture downloads whose thread has not ended yet.
    std::size_t QrFetchesUnderWay() const;

private:
    // Runs ask now, or after the unlock: nothing can be answered on a locked workbench.
    void AskWhenUnlocked(std::function<void()> ask);
    void ShowMessage(const QString& key);
    void SyncAndSpin();
    // failure: why the picture did not come, empty when it did.
    void OnQrImage(unsigned generation, const QByteArray& bytes, const NetMessage& failure);

    TDataModuleUi& ui_;
    QObject context_;
    // The QR image reaches the main thread through it, and its deliveries die with it.
    ThreadHandOff qrImages_;
    // One picture download on a thread of its own; a newer code or the end cancels it.
    struct QrFetch {
        std::thread thread;
        std::atomic<bool> cancel{false};
        std::atomic<bool> ended{false};
    };
    // At most one is wanted; the cancelled ones end within moments and are joined by the next
    // request or the end, so the main thread never waits for the network.
    std::vector<std::unique_ptr<QrFetch>> qrFetches_;
    std::atomic<unsigned> qrGeneration_{0};
    QPointer<QMessageBox> message_;
    QPointer<QMessageBox> notice_;
    std::vector<std::function<void()>> held_;
    QString heldFor_;  // the collection open when the first of them came
    // The notebook's session the upgrade question is about; the shown tag's name is another text.
    QString upgradeSession_;
};

// The notebook title of an item of listNotebooksSel.
QString NotebookTitleOf(const QListWidgetItem* item);

}  // namespace qv
