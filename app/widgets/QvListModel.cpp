/*
 * Holds the list's rows as a vector of QvListItem and reports each change through the standard
 * model signals. A full refill is built in a separate pending vector between BeginFill and
 * FinishFill, then swapped in with one reset. Single and batch edits emit inserts, removes, moves
 * or data changes only for the rows they touch. Lookups find a record's row by the id at the start
 * of buttonText, and find where a creation time belongs in the newest-first order.
 */
#include "app/widgets/QvListModel.h"

#include <algorithm>

#include "codec/Identifiers.h"
#include "store/support/RecordTime.h"

namespace qv {

QvListModel::QvListModel(QObject* parent) : QAbstractListModel(parent) {}

// A flat list: only the invisible root has rows.
int QvListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant QvListModel::data(const QModelIndex& index, int role) const {
    const QvListItem* item = index.isValid() ? ItemAt(index.row()) : nullptr;
    if (!item) return {};
    switch (role) {
        case Qt::DisplayRole:
            return item->text;
        case Qt::CheckStateRole:
            // Check state exists only in edit mode, so views show no check boxes otherwise.
            return editMode_ ? QVariant(item->checked ? Qt::Checked : Qt::Unchecked) : QVariant();
        case DetailRole:
            return DetailText(*item);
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
    filling_ = true;
}

void QvListModel::AppendPending(QvListItem item) { pending_.push_back(std::move(item)); }

void QvListModel::InsertPending(std::size_t index, QvListItem item) {
    // An index past the end appends.
    pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(std::min(index, pending_.size())), std::move(item));
}

void QvListModel::FinishFill() {
    filling_ = false;
    beginResetModel();
    // Views see the old rows until the reset, then all the new rows at once. The old rows are
    // dropped, and pending's memory is released.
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

void QvListModel::InsertAt(int row, QvListItem item) {
    // Out-of-range rows are clamped: −5 inserts first, and a row past the end appends.
    row = std::clamp(row, 0, Count());
    beginInsertRows(QModelIndex(), row, row);
    items_.insert(items_.begin() + row, std::move(item));
    endInsertRows();
}

void QvListModel::Move(int from, int to) {
    if (from < 0 || from >= Count()) return;
    to = std::clamp(to, 0, Count() - 1);
    if (from == to) return;
    // Qt counts the destination before the move: one past the target when the row goes down.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    QvListItem item = std::move(items_[from]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
    endMoveRows();
}

int QvListModel::RowOfRecord(QStringView uuid, int hint) const {
    // Only a text exactly kIdLength long can match, so a shorter prefix never finds a row.
    if (uuid.size() != static_cast<int>(kIdLength)) return -1;
    auto matches = [&](int row) {
        return QStringView(items_[row].buttonText).left(static_cast<int>(kIdLength)) == uuid;
    };
    // The hint is tried first, so a caller that knows the likely row skips the scan.
    if (hint >= 0 && hint < Count() && matches(hint)) return hint;
    for (int row = 0; row < Count(); ++row) {
        if (matches(row)) return row;
    }
    return -1;
}

int QvListModel::CreationInsertRow(qint64 createdAt) const {
    // The rows are sorted newest first: the first row older than createdAt, by halving.
    int low = 0;
    int high = Count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const QvListItem& item = items_[mid];
        // A row without a time leaves the order unknown, and the answer is -1.
        if (!item.hasTime) return -1;
        // Equal times go before the new row, so it lands after rows created at the same moment.
        // Example: times 50, 40, 30 with createdAt 40 give row 2.
        if (item.createdAt >= createdAt) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

const QvListItem* QvListModel::ItemAt(int row) const { return row >= 0 && row < Count() ? &items_[row] : nullptr; }

void QvListModel::SetEditMode(bool on) {
    if (editMode_ == on) return;
    beginResetModel();
    editMode_ = on;
    // Entering or leaving edit mode clears every check, with a reset so views redraw all rows.
    for (auto& item : items_) item.checked = false;
    endResetModel();
}

void QvListModel::SetChecked(int row, bool checked) {
    if (row < 0 || row >= Count()) return;
    items_[row].checked = checked;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

namespace {
// The rows that exist, in order, each once; the first and last bound the one change reported.
std::vector<int> ValidRows(std::vector<int> rows, int count) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int row) { return row < 0 || row >= count; }),
               rows.end());
    return rows;
}
}  // namespace

void QvListModel::SetCheckedRows(const std::vector<int>& rows, bool checked) {
    const std::vector<int> valid = ValidRows(rows, Count());
    if (valid.empty()) return;
    for (int row : valid) items_[row].checked = checked;
    // One change is reported from the lowest to the highest row, which also covers unchanged rows
    // in between.
    emit dataChanged(index(valid.front()), index(valid.back()), {Qt::CheckStateRole});
}

void QvListModel::UpdateRows(const std::vector<int>& rows, const std::function<void(QvListItem&)>& change) {
    const std::vector<int> valid = ValidRows(rows, Count());
    if (valid.empty()) return;
    for (int row : valid) change(items_[row]);
    emit dataChanged(index(valid.front()), index(valid.back()));
}

void QvListModel::RemoveRowsAt(std::vector<int> rows) {
    const std::vector<int> valid = ValidRows(std::move(rows), Count());
    if (valid.empty()) return;
    const int first = valid.front();
    const int last = valid.back();
    // Consecutive rows are removed with the usual remove signals.
    if (last - first + 1 == static_cast<int>(valid.size())) {
        beginRemoveRows(QModelIndex(), first, last);
        items_.erase(items_.begin() + first, items_.begin() + last + 1);
        endRemoveRows();
        return;
    }
    // Scattered rows go in one pass and one layout change; references to rows kept elsewhere
    // follow their rows, and those of removed rows become invalid.
    emit layoutAboutToBeChanged();
    std::vector<int> moved(items_.size(), -1);
    std::size_t next = 0;
    int kept = 0;
    // Compacts in place: each kept row moves down to the next free slot, and moved maps each old
    // row to its new row, or to -1 if removed.
    for (int row = 0; row < Count(); ++row) {
        if (next < valid.size() && valid[next] == row) {
            ++next;
            continue;
        }
        moved[row] = kept;
        if (kept != row) items_[kept] = std::move(items_[row]);
        ++kept;
    }
    items_.resize(static_cast<std::size_t>(kept));
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from) {
        const int row = old.row() >= 0 && old.row() < static_cast<int>(moved.size()) ? moved[old.row()] : -1;
        to.append(row >= 0 ? index(row) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

QString DetailText(const QvListItem& item) {
    if (!item.hasTime || !item.detail.isEmpty()) return item.detail;
    // A row with a time and no detail of its own shows its creation time, formatted here.
    const std::u16string text = FormatRecordTime(static_cast<std::int32_t>(item.createdAt));
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The first kIdLength characters of buttonText are the record id and the rest are its tags; a null
// item gives an empty string.
QString RecordUuidOfItem(const QvListItem* item) { return item ? item->buttonText.left(kIdLength) : QString(); }

QString TagsOfListItem(const QvListItem* item) { return item ? item->buttonText.mid(kIdLength) : QString(); }

}  // namespace qv
