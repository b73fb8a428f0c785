// What the cloud module asks of the workbench when an answer arrives. Every call is made on
// the main thread; the workbench implements it with its cloud pages, which set themselves on the
// cloud module while they exist.
#pragma once

#include <string>
#include <vector>

#include "codec/Text.h"

namespace qv {

struct NotebookItem {
    Text uuid;
    Text title;
    Text description;
    Text image;
};

class NetWorkbench {
public:
    virtual ~NetWorkbench() = default;

    // The message strip; the text is translated there when it is a message key.
    virtual void ShowNetPrompt(const Text& text) = 0;
    // The same for a key whose text takes the arguments (%1, %2, ... in order); without a table to
    // translate it, the key and its arguments are shown as they are.
    virtual void ShowNetMessage(const Text& key, const std::vector<Text>& args) {
        Text text = key;
        for (const Text& arg : args) text += u" " + arg;
        ShowNetPrompt(text);
    }
    virtual void SetBusyIndicator(bool on) = 0;
    // RoundRectSyncFlag.
    virtual void SetSyncFlagVisible(bool visible) = 0;

    // Sign-in.
    virtual void ShowQrCode(const Text& imageAddress) = 0;
    // PageSync is the current page and its QR layout is shown: polling goes on.
    virtual bool IsQrLayoutShown() = 0;
    virtual void FinishSignIn(const Text& token, const Text& nickname) = 0;

    // Notebooks; an empty list hides the list.
    virtual void FillNotebooks(const std::vector<NotebookItem>& notebooks) = 0;
    virtual void InsertNotebookItem(const Text& uuid, const Text& title, const Text& description) = 0;
    virtual void BindNotebook(const Text& token, const Text& dataSite, const Text& session, const Text& uuid,
                              const Text& title) = 0;

    // Sync and account.
    virtual void FinishSync(const std::string& answer) = 0;
    virtual void ConfirmUpgrade(const Text& answer) = 0;
    virtual void SignOutAndShowLogin() = 0;
    virtual void AskRemotePassword() = 0;

    // A notice of the device service: shown without blocking, OK opens the link.
    virtual void ShowNotice(const Text& title, const Text& link) = 0;
};

}  // namespace qv
