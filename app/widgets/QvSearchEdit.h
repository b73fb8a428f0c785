// The search field over a list: Esc empties it, and Down, Page Down or Enter
// hand the keyboard to the list below.
#pragma once

#include <QLineEdit>

namespace qv {

class QvSearchEdit : public QLineEdit {
    Q_OBJECT
public:
    QvSearchEdit(const QString& name, QWidget* parent = nullptr);

signals:
    void enterList();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qv
