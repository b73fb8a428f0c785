/*
 * A line edit with a leading search icon and a clear button that keeps a few keys for itself: Esc
 * empties a field that has text, and Down, Page Down, Return or Enter emit enterList instead of
 * reaching the edit.
 */
#include "app/widgets/QvSearchEdit.h"

#include <QAction>
#include <QKeyEvent>

#include "app/widgets/QvIcons.h"

namespace qv {

QvSearchEdit::QvSearchEdit(const QString& name, QWidget* parent) : QLineEdit(parent) {
    setObjectName(name);
    setClearButtonEnabled(true);
    auto* glass = addAction(ButtonIcon(QStringLiteral("search"), 16), QLineEdit::LeadingPosition);
    glass->setObjectName(name + QStringLiteral("Icon"));
}

void QvSearchEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // An empty field lets Esc go on to the window.
            if (text().isEmpty()) break;
            clear();
            event->accept();
            return;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit enterList();
            event->accept();
            return;
        default:
            break;
    }
    // Every other key goes to the line edit's own handling, and so does Esc on an empty field.
    QLineEdit::keyPressEvent(event);
}

}  // namespace qv
