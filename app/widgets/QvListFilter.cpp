#include "app/widgets/QvListFilter.h"

namespace qv {

QvListFilter::QvListFilter(QvListModel* model, QObject* parent) : QSortFilterProxyModel(parent), model_(model) {
    setSourceModel(model);
    setDynamicSortFilter(true);
}

void QvListFilter::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // A new mapping in one pass over the rows: the filter-change path of the proxy would
    // report every hidden stretch on its own, which grows with the square of the rows.
    invalidate();
}

int QvListFilter::ShownRowOf(int modelRow) const {
    if (modelRow < 0 || modelRow >= model_->Count()) return -1;
    const QModelIndex shown = mapFromSource(model_->index(modelRow));
    return shown.isValid() ? shown.row() : -1;
}

int QvListFilter::ModelRowOf(int shownRow) const {
    if (shownRow < 0 || shownRow >= rowCount()) return -1;
    return mapToSource(index(shownRow, 0)).row();
}

bool QvListFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (text_.isEmpty()) return true;
    const QvListItem* item = model_->ItemAt(sourceRow);
    return item && item->text.contains(text_, Qt::CaseInsensitive);
}

const QvListItem* ListItemOf(const QModelIndex& index, const QvListModel** model) {
    if (model) *model = nullptr;
    if (!index.isValid()) return nullptr;
    const QvListModel* owner = qobject_cast<const QvListModel*>(index.model());
    int row = index.row();
    if (const auto* filter = qobject_cast<const QvListFilter*>(index.model())) {
        owner = filter->Model();
        row = filter->mapToSource(index).row();
    }
    if (!owner) return nullptr;
    if (model) *model = owner;
    return owner->ItemAt(row);
}

}  // namespace qv
