/*
 * Shows a QvListModel through a QvListDelegate and reports clicks with the part of the row that
 * was hit. A click counts only when the left button is pressed and released on the same row; in
 * edit mode it also flips that row's check mark before the signal goes out.
 */
#include "app/QvListView.h"

#include <QMouseEvent>

namespace qv {

QvListView::QvListView(const QString& name, QWidget* parent)
    : QListView(parent), model_(new QvListModel(this)), delegate_(new QvListDelegate(this)) {
    setObjectName(name);
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // With no focus policy a click on the list does not take the keyboard focus away from another
    // widget.
    setFocusPolicy(Qt::NoFocus);
    setLayoutMode(QListView::SinglePass);
}

QRect QvListView::RowRect(int row) const { return visualRect(model_->index(row)); }

void QvListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Remembered so the release can tell a click from a press that was dragged onto another row;
    // -1 means the press hit no row.
    pressedRow_ = index.isValid() ? index.row() : -1;
    QListView::mousePressEvent(event);
}

void QvListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const int row = index.isValid() ? index.row() : -1;
    const bool sameRow = row == pressedRow_;
    // Reset on every release so a later release cannot match an old press.
    pressedRow_ = -1;
    if (row < 0 || !sameRow) return;
    const QvListItem* item = model_->ItemAt(row);
    if (!item) return;
    // The hit is tested against the row as it was before the check mark below is flipped.
    const ItemHit hit = delegate_->HitTest(visualRect(index), *item, model_->EditMode(), pos);
    if (model_->EditMode()) model_->SetChecked(row, !item->checked);
    emit itemClickedEx(row, hit);
}

}  // namespace qv
