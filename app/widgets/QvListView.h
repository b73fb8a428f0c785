// A virtual list for the workbench's lists: uniform rows, no selection, a
// click signal that says which part of the row was hit, and the keyboard:
// arrows, pages, Home and End move the current row, Enter does what a click
// does. A filter in front of the model can hide rows by their title; every
// row number here is a row of the model, whatever the filter shows.
#pragma once

#include <QListView>
#include <vector>

#include "app/widgets/QvListDelegate.h"
#include "app/widgets/QvListFilter.h"
#include "app/widgets/QvListModel.h"

namespace qv {

class QvListView : public QListView {
    Q_OBJECT
public:
    QvListView(const QString& name, QWidget* parent = nullptr);

    QvListModel* Model() const { return model_; }
    QvListFilter* Filter() const { return filter_; }
    QvListDelegate* Delegate() const { return delegate_; }

    // Where a row of the list is drawn, for tests and for the record menu; empty while it is hidden.
    QRect RowRect(int row) const;

    // Shows only the rows whose title holds the text, in any letter case; empty shows them all.
    void SetFilterText(const QString& text);
    int ShownCount() const { return filter_->rowCount(); }
    bool IsRowShown(int row) const { return filter_->ShownRowOf(row) >= 0; }
    // The rows shown, in the order shown.
    std::vector<int> ShownRows() const;

    // What the list says while a search hides every row.
    void SetNoMatchText(const QString& text) { noMatchText_ = text; }
    QString NoMatchText() const { return noMatchText_; }
    bool ShowsNoMatch() const;

    // The row the keyboard is on, or -1.
    int CurrentRow() const;
    void SetCurrentRow(int row);

signals:
    void itemClickedEx(int row, const qv::ItemHit& hit);
    // A printable key typed while the list has the focus, for a search field to take over.
    void textTyped(const QString& text);
    // Up pressed on the first row shown, for the control above the list to take the focus.
    void leftAtTop();
    // Esc pressed while a search hides rows, for the search to end.
    void escaped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Typing never jumps by the first letters of titles: a search field does better.
    void keyboardSearch(const QString&) override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a click on a row does; in multi-select mode it ticks or unticks the row first.
    void ActivateRow(int row, const ItemHit& hit);

    QvListModel* model_;
    QvListFilter* filter_;
    QvListDelegate* delegate_;
    int pressedRow_ = -1;
    QString noMatchText_;
};

}  // namespace qv
