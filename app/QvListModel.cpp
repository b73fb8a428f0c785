/*
 * Serves list rows to the workbench's list views from a vector of QvListItem. A full refill
 * happens in two phases: BeginFill clears a separate pending vector, AppendPending and
 * InsertPending stage rows in it, and FinishFill swaps it in under one model reset, so views never
 * see a half-built list. Append, RemoveAt, Replace and SetChecked change the live rows directly
 * and signal just the rows they touch. In edit mode the model also exposes each row's check state.
 */
#include "app/QvListModel.h"

#include <algorithm>

namespace qv {

namespace {
// Characters at the front of an item's buttonText that hold the record UUID; the rest of the text
// holds its tags.
constexpr int kUuidLength = 22;
}

QvListModel::QvListModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat, so a valid parent has no children.
int QvListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant QvListModel::data(const QModelIndex& index, int role) const {
    const QvListItem* item = index.isValid() ? ItemAt(index.row()) : nullptr;
    if (!item) return {};
    switch (role) {
        case Qt::DisplayRole:
            return item->text;
        case Qt::CheckStateRole:
            // Returning no value outside edit mode means the view draws no check box at all,
            // rather than an unchecked one.
            return editMode_ ? QVariant(item->checked ? Qt::Checked : Qt::Unchecked) : QVariant();
        case DetailRole:
            return item->detail;
        case ButtonTextRole:
            return item->buttonText;
        case TagStringRole:
            return item->tagString;
        case TagRole:
            return item->tag;
        default:
            return {};
    }
}

void QvListModel::BeginFill() {
    pending_.clear();
    // Filling stays true until FinishFill or Clear, which lets a caller tell whether a fill is
    // still open.
    filling_ = true;
}

void QvListModel::AppendPending(QvListItem item) { pending_.push_back(std::move(item)); }

void QvListModel::InsertPending(std::size_t index, QvListItem item) {
    // An index past the end is clamped, so it appends; inserting at 0 into [a, b] gives [x, a, b].
    pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(std::min(index, pending_.size())), std::move(item));
}

void QvListModel::FinishFill() {
    filling_ = false;
    beginResetModel();
    // After the swap items_ holds the staged rows and pending_ the old ones; clearing and
    // shrinking pending_ frees the old rows' memory.
    items_.swap(pending_);
    pending_.clear();
    pending_.shrink_to_fit();
    endResetModel();
}

void QvListModel::Clear() {
    filling_ = false;
    beginResetModel();
    items_.clear();
    pending_.clear();
    endResetModel();
}

void QvListModel::Append(QvListItem item) {
    const int row = Count();
    // The new row index equals the old count, so rows 0 to n-1 stay where they were.
    beginInsertRows(QModelIndex(), row, row);
    items_.push_back(std::move(item));
    endInsertRows();
}

void QvListModel::RemoveAt(int row) {
    if (row < 0 || row >= Count()) return;
    beginRemoveRows(QModelIndex(), row, row);
    items_.erase(items_.begin() + row);
    endRemoveRows();
}

void QvListModel::Replace(int row, QvListItem item) {
    if (row < 0 || row >= Count()) return;
    items_[row] = std::move(item);
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

const QvListItem* QvListModel::ItemAt(int row) const { return row >= 0 && row < Count() ? &items_[row] : nullptr; }

void QvListModel::SetEditMode(bool on) {
    // Switching modes clears every check mark, so a new edit session always starts with nothing
    // checked.
    if (editMode_ == on) return;
    beginResetModel();
    editMode_ = on;
    for (auto& item : items_) item.checked = false;
    endResetModel();
}

void QvListModel::SetChecked(int row, bool checked) {
    if (row < 0 || row >= Count()) return;
    items_[row].checked = checked;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

// A buttonText of 30 characters gives its first 22 characters here and its last 8 to
// TagsOfListItem; a null item gives an empty string.
QString RecordUuidOfItem(const QvListItem* item) { return item ? item->buttonText.left(kUuidLength) : QString(); }

QString TagsOfListItem(const QvListItem* item) { return item ? item->buttonText.mid(kUuidLength) : QString(); }

}  // namespace qv
