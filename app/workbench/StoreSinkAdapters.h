// The store's sinks on the workbench side: messages go to the message strip,
// list fills go into the window's list models. The window may not exist yet
// when the store is made, so each call looks it up when it happens.
#pragma once

#include <functional>

#include "app/workbench/UiProgress.h"
#include "store/support/StoreSinks.h"

namespace qv {

class QvListModel;

class PromptAdapter final : public PromptSink {
public:
    void ShowPrompt(const Text& text) override;
    void ShowMessage(const Text& key, const std::vector<Text>& args) override;
};

class ModelListSink final : public ListSink {
public:
    using ModelOf = std::function<QvListModel*()>;
    using Filled = std::function<void(std::size_t count)>;

    ModelListSink(ModelOf model, Filled filled) : model_(std::move(model)), filled_(std::move(filled)) {}

    void Clear() override;
    void AddItem(const ListItem& item) override;
    // Straight from the query's UTF-8 into the row's texts: each text is made once.
    void AddRecordRow(const RecordRow& row) override;
    bool ChangeRecordRow(std::string_view uuid, const RecordRow* row, const RecordListOrder& order) override;
    void InsertItem(std::size_t index, const ListItem& item) override;
    void FilledList(std::size_t count) override;

    // The row the change most likely concerns (the record on the record page), tried first.
    using HintOf = std::function<int()>;
    void SetRowHint(HintOf hint) { hint_ = std::move(hint); }

private:
    ModelOf model_;
    HintOf hint_;
    Filled filled_;
};

// The history of one record: a short list of versions, shown in a list widget.
class HistoryListSink final : public ListSink {
public:
    void Clear() override;
    void AddItem(const ListItem& item) override;
    void InsertItem(std::size_t index, const ListItem& item) override;
    void FilledList(std::size_t count) override {}
};

// The drawer's view selector: an open resets it through the path of the user's own choice.
class ViewSelectorAdapter final : public ViewSelectorSink {
public:
    bool SelectFirstView() override;
};

// Every sink the store needs, made before the store and kept as long as it.
struct WorkbenchSinks {
    WorkbenchSinks();
    StoreSinks Sinks();

    PromptAdapter prompt;
    ModelListSink records;
    HistoryListSink history;
    ModelListSink tags;
    ViewSelectorAdapter views;
    UiProgress progress;
};

}  // namespace qv
