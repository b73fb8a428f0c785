/*
 * Finds the rectangle, in a control's own coordinates, where it draws text. Labels and push
 * buttons are measured with their font metrics. Other text buttons and line edits count as their
 * whole rect, and any other widget gives an empty rect.
 */
#include "app/widgets/QvTextRect.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

namespace qv {

namespace {

QRect LabelText(const QLabel* label) {
    if (label->text().isEmpty()) return {};
    const QRect inside =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    int flags = static_cast<int>(label->alignment());
    if (label->wordWrap()) flags |= Qt::TextWordWrap;
    // The bounding box of the laid-out text is clipped to the label's inside, so text that
    // overflows never reaches past its margins.
    return label->fontMetrics().boundingRect(inside, flags, label->text()) & inside;
}

QRect PushButtonText(const QPushButton* button) {
    if (button->text().isEmpty()) return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // The style's contents rect leaves out the button frame; the text is then taken as centred in
    // it, with & mnemonics allowed for.
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return button->fontMetrics().boundingRect(contents, Qt::AlignCenter | Qt::TextShowMnemonic, button->text());
}

}  // namespace

QRect TextRectOf(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) return LabelText(label);
    if (const auto* push = qobject_cast<const QPushButton*>(control)) return PushButtonText(push);
    if (const auto* tool = qobject_cast<const QToolButton*>(control)) {
        // A tool button that shows only its icon has no text area, even when it has text set.
        if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return {};
        return tool->rect();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text().isEmpty() ? QRect() : button->rect();
    if (qobject_cast<const QLineEdit*>(control)) return control->rect();
    return {};
}

}  // namespace qv
