#include "app/widgets/QvTagsPanel.h"

#include <QPushButton>

#include "app/widgets/QvFlowPanel.h"

namespace qv {

namespace {
constexpr int kButtonHeight = 20;
constexpr int kTextPadding = 18;

// The flow panel places its widgets at their size hint, so the hint is the button's own size.
class TagButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }
};

QString StyleSheetOf(bool available) {
    return available ? QStringLiteral(
                           "QPushButton { background: #F4F5F7; color: #4A5560; border: 1px dashed #B8C0C8;"
                           " border-radius: 9px; padding: 0px; }"
                           "QPushButton:hover { background: #E8F1FB; color: #2A5D9F; }")
                     : QStringLiteral(
                           "QPushButton { background: #E8F1FB; color: #2A5D9F; border: 1px solid #B6CFEA;"
                           " border-radius: 9px; padding: 0px; }"
                           "QPushButton:hover { background: #FBE9E9; color: #B03A3A; }");
}
}  // namespace

QvTagsPanel::~QvTagsPanel() { Clear(); }

void QvTagsPanel::Init(QvFlowPanel* layout, bool available, Click click) {
    layout_ = layout;
    available_ = available;
    click_ = std::move(click);
}

bool QvTagsPanel::Fill(const QString& list) {
    Clear();
    if (list.isEmpty()) return false;
    for (const QString& name : list.split(QLatin1Char(','))) AddButton(name);
    return true;
}

void QvTagsPanel::Clear() {
    // Only tag buttons live on the flow panel, so clearing it destroys exactly this panel's buttons.
    if (layout_) layout_->ClearWidgets();
    buttons_.clear();
}

bool QvTagsPanel::AddButton(const QString& name) {
    if (!layout_ || name.isEmpty()) return false;
    auto* button = new TagButton(name);
    button->setObjectName(QStringLiteral("TagButton"));
    button->setProperty("styleLookup", QString::fromLatin1(available_ ? kAvailableTagButtonStyle : kTagButtonStyle));
    button->setProperty("qvNoTranslate", true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(StyleSheetOf(available_));
    QFont font = button->font();
    font.setPixelSize(12);
    button->setFont(font);
    button->setFixedSize(QFontMetrics(font).horizontalAdvance(name) + kTextPadding, kButtonHeight);
    // Queued: the handler refills this panel, which must not destroy the button inside its own click.
    QObject::connect(
        button, &QPushButton::clicked, layout_,
        [this, name] {
            if (click_) click_(name);
        },
        Qt::QueuedConnection);
    layout_->AddWidget(button);
    buttons_.append(button);
    return true;
}

QList<QAbstractButton*> QvTagsPanel::Buttons() const {
    QList<QAbstractButton*> buttons;
    for (const auto& button : buttons_) {
        if (button) buttons.append(button);
    }
    return buttons;
}

}  // namespace qv
