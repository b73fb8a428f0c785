/*
 * Shows a QvListModel through a QvListFilter, drawn by a QvListDelegate, and turns mouse and keys
 * into one click signal. The view sees only filter rows, so each public method maps between the
 * filter's shown rows and model rows, and every row it takes or returns is a model row. A click
 * counts only when press and release land on the same row. Some keys are handed off as signals,
 * and only while a receiver is connected. Over a search that hides every row it paints a message.
 */
#include "app/widgets/QvListView.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

namespace qv {

// The filter is built on model_, so model_ must stay declared before filter_ for this
// initialisation order to hold.
QvListView::QvListView(const QString& name, QWidget* parent)
    : QListView(parent),
      model_(new QvListModel(this)),
      filter_(new QvListFilter(model_, this)),
      delegate_(new QvListDelegate(this)) {
    setObjectName(name);
    // The view gets the filter, not the model: its indexes are shown rows and have to be mapped
    // before they reach the model.
    setModel(filter_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setLayoutMode(QListView::SinglePass);
}

QRect QvListView::RowRect(int row) const {
    // ShownRowOf gives -1 for a row the filter hides, which yields the empty rectangle.
    const int shown = filter_->ShownRowOf(row);
    return shown >= 0 ? visualRect(filter_->index(shown, 0)) : QRect();
}

void QvListView::SetFilterText(const QString& text) {
    if (text == filter_->Text()) return;
    filter_->SetText(text);
    // The keyboard's row stays in sight when it is still shown; otherwise the first rows found are.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
    else
        scrollToTop();
}

std::vector<int> QvListView::ShownRows() const {
    std::vector<int> rows;
    const int count = filter_->rowCount();
    rows.reserve(static_cast<std::size_t>(count));
    // Shown positions are walked in order, so the result follows the screen order and not the
    // model order.
    for (int shown = 0; shown < count; ++shown) rows.push_back(filter_->ModelRowOf(shown));
    return rows;
}

int QvListView::CurrentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? filter_->mapToSource(current).row() : -1;
}

void QvListView::SetCurrentRow(int row) {
    const int shown = filter_->ShownRowOf(row);
    setCurrentIndex(shown >= 0 ? filter_->index(shown, 0) : QModelIndex());
}

void QvListView::ActivateRow(int row, const ItemHit& hit) {
    const QvListItem* item = model_->ItemAt(row);
    if (!item) return;
    // The check is flipped before the signal, so a receiver already reads the row's new checked
    // state.
    if (model_->EditMode()) model_->SetChecked(row, !item->checked);
    emit itemClickedEx(row, hit);
}

void QvListView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a current row, Enter goes on to QListView's own handling.
            if (CurrentRow() >= 0) {
                ActivateRow(CurrentRow(), ItemHit{});
                event->accept();
                return;
            }
            break;
        case Qt::Key_Space:
            // In multi-select mode the space bar ticks, as in any list with check boxes.
            if (model_->EditMode() && CurrentRow() >= 0) {
                ActivateRow(CurrentRow(), ItemHit{});
                event->accept();
                return;
            }
            break;
        case Qt::Key_Escape:
            // Esc is taken only while a search is active and something listens; otherwise the base
            // class still gets it.
            if (!filter_->Text().isEmpty() && isSignalConnected(QMetaMethod::fromSignal(&QvListView::escaped))) {
                emit escaped();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Up:
            // A row of 0 or -1 (no current row) both count as the top, so focus can leave an empty
            // or fresh list.
            if (!(event->modifiers() & commands) && currentIndex().row() <= 0 &&
                isSignalConnected(QMetaMethod::fromSignal(&QvListView::leftAtTop))) {
                emit leftAtTop();
                event->accept();
                return;
            }
            break;
        default: {
            const QString text = event->text();
            // Shift is not among the command modifiers, so a typed capital letter is handed off
            // like any other printable key.
            if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & commands) &&
                isSignalConnected(QMetaMethod::fromSignal(&QvListView::textTyped))) {
                emit textTyped(text);
                event->accept();
                return;
            }
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void QvListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Stored as a model row so the release, which maps its own row the same way, compares like
    // with like.
    pressedRow_ = index.isValid() ? filter_->mapToSource(index).row() : -1;
    QListView::mousePressEvent(event);
}

void QvListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const int row = index.isValid() ? filter_->mapToSource(index).row() : -1;
    // A press on one row and a release on another activates nothing, and each release clears the
    // pressed row.
    const bool sameRow = row == pressedRow_;
    pressedRow_ = -1;
    if (row < 0 || !sameRow) return;
    const QvListItem* item = model_->ItemAt(row);
    if (!item) return;
    ActivateRow(row, delegate_->HitTest(visualRect(index), *item, model_->EditMode(), pos));
}

bool QvListView::ShowsNoMatch() const {
    // An empty model shows no message: it appears only when rows exist and the search hides them
    // all.
    return !noMatchText_.isEmpty() && !filter_->Text().isEmpty() && filter_->rowCount() == 0 && model_->Count() > 0;
}

void QvListView::paintEvent(QPaintEvent* event) {
    // The rows are painted first, so the message is drawn on top of the empty viewport.
    QListView::paintEvent(event);
    if (!ShowsNoMatch()) return;
    QPainter painter(viewport());
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(0x8A, 0x93, 0x9D));
    const QRect area = viewport()->rect().adjusted(16, 24, -16, 0);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, noMatchText_);
}

}  // namespace qv
