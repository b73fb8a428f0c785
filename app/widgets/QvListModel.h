// The one model behind the record, tags and recent lists. Rows are plain
// values; a fill collects rows aside and swaps them in with one reset, so a
// list of 100 000 records costs one layout, not 100 000 inserts.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <vector>

namespace qv {

// Pictures of rows: the store's image numbers (record icons 0..7 by flag bits,
// tag, notebook) and the workbench's own for its lists.
inline constexpr int kRowImageNone = -1;
inline constexpr int kRowImageRecord = 0;
inline constexpr int kRowImageTag = 8;
inline constexpr int kRowImageNotebook = 9;
inline constexpr int kRowImageDatabase = 100;

// Flag bits of a record row's tag.
enum RecordFlag { kFlagLink = 1, kFlagFavourite = 2, kFlagLocked = 4 };

struct QvListItem {
    QString text;
    QString detail;
    QString buttonText;  // record rows: 22-character uuid followed by the tag list
    QString tagString;   // record rows: the link
    int tag = 0;
    int image = kRowImageNone;
    bool checked = false;
    // Record rows: the creation time, written as the detail only when a row is drawn.
    bool hasTime = false;
    qint64 createdAt = 0;
};

// The detail line of a row: its text, or for a record row its creation time.
QString DetailText(const QvListItem& item);

class QvListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, DetailRole, ButtonTextRole, TagStringRole, TagRole };

    explicit QvListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Fill protocol of the store: start, rows aside, then one swap at the end.
    void BeginFill();
    void AppendPending(QvListItem item);
    void InsertPending(std::size_t index, QvListItem item);
    void FinishFill();
    bool Filling() const { return filling_; }

    void Clear();
    void Append(QvListItem item);
    void RemoveAt(int row);
    void Replace(int row, QvListItem item);
    void InsertAt(int row, QvListItem item);
    // The row at from ends up at to; a persistent index on it (the current item) follows it.
    void Move(int from, int to);
    // The row of a record's identifier (tried at hint first), or -1.
    int RowOfRecord(QStringView uuid, int hint = -1) const;
    // Where a record row created at createdAt goes in a list sorted newest first: before the first older
    // row. -1 when a row has no time, so the order is not known.
    int CreationInsertRow(qint64 createdAt) const;
    const QvListItem* ItemAt(int row) const;
    int Count() const { return static_cast<int>(items_.size()); }

    // Multi-select: rows show check boxes while set.
    bool EditMode() const { return editMode_; }
    void SetEditMode(bool on);
    void SetChecked(int row, bool checked);

    // Bulk changes: each is one update of the list, however many rows it touches.
    void SetCheckedRows(const std::vector<int>& rows, bool checked);
    void UpdateRows(const std::vector<int>& rows, const std::function<void(QvListItem&)>& change);
    void RemoveRowsAt(std::vector<int> rows);

private:
    std::vector<QvListItem> items_;
    std::vector<QvListItem> pending_;
    bool editMode_ = false;
    bool filling_ = false;
};

// The 22 characters of a record row's button text that name the record.
QString RecordUuidOfItem(const QvListItem* item);
// The tag list that follows the uuid in a record row's button text.
QString TagsOfListItem(const QvListItem* item);

}  // namespace qv
