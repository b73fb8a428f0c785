// The rows a list shows out of its model: those whose title holds the search
// text, in any letter case. It keeps only row numbers and reads the titles
// from the model itself, so a list holds its texts once; a change of one model
// row is checked against the text on its own.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

#include "app/widgets/QvListModel.h"

namespace qv {

class QvListFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit QvListFilter(QvListModel* model, QObject* parent = nullptr);

    QvListModel* Model() const { return model_; }
    QString Text() const { return text_; }
    // An empty text shows every row.
    void SetText(const QString& text);

    // -1 when the row is not shown (or does not exist).
    int ShownRowOf(int modelRow) const;
    int ModelRowOf(int shownRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QvListModel* model_;
    QString text_;
};

// The model's item behind an index of the model or of a filter over it, and that model.
const QvListItem* ListItemOf(const QModelIndex& index, const QvListModel** model = nullptr);

}  // namespace qv
