// A panel whose child widgets run left to right and wrap at its width, for
// the tag buttons of the tag page.
#pragma once

#include <QWidget>

namespace qv {

class QvFlowPanel : public QWidget {
    Q_OBJECT
public:
    QvFlowPanel(const QString& name, QWidget* parent = nullptr);

    void AddWidget(QWidget* widget);
    void ClearWidgets();
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int Arrange(int width, bool apply) const;

    QList<QWidget*> widgets_;
};

}  // namespace qv
