// A virtual list for the workbench's lists: uniform rows, no selection, and a
// click signal that says which part of the row was hit.
#pragma once

#include <QListView>

#include "app/QvListDelegate.h"
#include "app/QvListModel.h"

namespace qv {

class QvListView : public QListView {
    Q_OBJECT
public:
    QvListView(const QString& name, QWidget* parent = nullptr);

    QvListModel* Model() const { return model_; }
    QvListDelegate* Delegate() const { return delegate_; }

    // Where a row of the list is drawn, for tests and for the record menu.
    QRect RowRect(int row) const;

signals:
    void itemClickedEx(int row, const qv::ItemHit& hit);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QvListModel* model_;
    QvListDelegate* delegate_;
    int pressedRow_ = -1;
};

}  // namespace qv
