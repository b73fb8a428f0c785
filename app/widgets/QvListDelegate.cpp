/*
 * Paints each list row and tells which part of a row a point hits, both from the same ItemLayout
 * built by LayoutOf. The layout places an edit-mode check box, the image, the title and detail
 * lines, and an optional accessory column. With tag buttons on, it also places the date and tag
 * chips worked out from the tags that follow the record id in buttonText. paint finds the item
 * through ListItemOf, so it works under the filter too, and marks the filter's search text in the
 * shown title.
 */
#include "app/widgets/QvListDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "app/widgets/QvListFilter.h"
#include "app/widgets/QvListTagRow.h"
#include "codec/Identifiers.h"

namespace qv {

namespace {
// Geometry in pixels. In a 56-pixel row (the default height), the 32-pixel image is centred
// vertically, and the title and detail lines start 4 and 26 from the top, each 22 high.
constexpr int kImageSize = 32;
constexpr int kImageX = 4;
constexpr int kTextX = 50;
constexpr int kTextY = 4;
constexpr int kDetailY = 26;
constexpr int kLineHeight = 22;
constexpr int kAccessoryWidth = 28;
constexpr int kCheckWidth = 28;
constexpr int kRightSpace = 8;

QFont TextFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(14);
    return font;
}

QFont DetailFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

QFont TagFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(11);
    return font;
}
}  // namespace

QvListDelegate::QvListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Every row has the height set by SetItemHeight and takes the view's width.
QSize QvListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), itemHeight_};
}

ItemLayout QvListDelegate::LayoutOf(const QRect& rect, const QvListItem& item, bool editMode) const {
    // With tag buttons the detail text is needed to size the date. Without them it plays no part,
    // so it is not formatted.
    return LayoutOf(rect, item, editMode, tagButtons_ ? DetailText(item) : QString());
}

ItemLayout QvListDelegate::LayoutOf(const QRect& rect, const QvListItem& item, bool editMode,
                                    const QString& detail) const {
    ItemLayout layout;
    int left = rect.left();
    if (editMode) {
        layout.check = QRect(left, rect.top(), kCheckWidth, rect.height());
        left += kCheckWidth;
    }
    // Example: a row at top 100 with height 56 puts the image's top at 100 + (56 − 32)/2 = 112.
    layout.image = QRect(left + kImageX, rect.top() + (rect.height() - kImageSize) / 2, kImageSize, kImageSize);
    int right = rect.right() - kRightSpace;
    if (accessory_) {
        // The accessory column is flush with the row's right edge, and the text then stops one
        // pixel before it instead of kRightSpace short of the edge.
        layout.accessory = QRect(rect.right() - kAccessoryWidth + 1, rect.top(), kAccessoryWidth, rect.height());
        right = layout.accessory.left() - 1;
    }
    const int textLeft = left + kTextX;
    const int width = std::max(1, right - textLeft);
    layout.text = QRect(textLeft, rect.top() + kTextY, width, kLineHeight);
    layout.detail = QRect(textLeft, rect.top() + kDetailY, width, kLineHeight);

    if (tagButtons_) {
        const QFont base = QApplication::font();
        // The tag list follows the record id in buttonText. A text shorter than the id gives an
        // empty list instead of reading past its end.
        const QStringView list =
            QStringView(item.buttonText).mid(std::min<qsizetype>(kIdLength, item.buttonText.size()));
        const TagViews tags = SplitTagList(list);
        const TagRowLayout row =
            LayoutTagRow(rect, textLeft, QFontMetrics(DetailFont(base)), detail, QFontMetrics(TagFont(base)), tags);
        layout.date = row.date;
        layout.tagButtons.reserve(static_cast<std::size_t>(row.chips.size()));
        for (qsizetype i = 0; i < row.chips.size(); ++i)
            layout.tagButtons.emplace_back(row.chips[i], tags[i].toString());
        layout.firstTagCut = row.firstCut;
        layout.moreTags = row.more;
        layout.hiddenTags = row.hidden;
    }
    return layout;
}

ItemHit QvListDelegate::HitTest(const QRect& rect, const QvListItem& item, bool editMode, const QPoint& pos) const {
    const ItemLayout layout = LayoutOf(rect, item, editMode);
    // The order of checks settles overlaps. The check box goes first, then tag buttons, which come
    // before the detail line so a chip wins where they share space. A point on no part gives
    // ItemPart::None.
    if (editMode && layout.check.contains(pos)) return {ItemPart::Check, {}};
    for (const auto& [buttonRect, tag] : layout.tagButtons) {
        if (buttonRect.contains(pos)) return {ItemPart::TagButton, tag};
    }
    if (accessory_ && layout.accessory.contains(pos)) return {ItemPart::Accessory, {}};
    if (layout.image.contains(pos)) return {ItemPart::Image, {}};
    if (layout.text.contains(pos)) return {ItemPart::Text, {}};
    if (layout.detail.contains(pos)) return {ItemPart::Detail, {}};
    return {};
}

void QvListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QvListModel* model = nullptr;
    const QvListItem* item = ListItemOf(index, &model);
    // An index with no item behind it (invalid, or of another model) draws nothing.
    if (!item) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const QRect rect = option.rect;
    if (option.state & QStyle::State_MouseOver) painter->fillRect(rect, QColor(0xF2, 0xF4, 0xF7));
    // The keyboard's row, while the list has the focus: a tint and a bar at the leading edge.
    if (option.state & QStyle::State_HasFocus) {
        painter->fillRect(rect, QColor(0xE6, 0xF0, 0xFB));
        painter->fillRect(QRect(rect.left(), rect.top(), 3, rect.height()), QColor(0x3D, 0x7F, 0xD9));
    }
    painter->setPen(QColor(0xE3, 0xE6, 0xEA));
    painter->drawLine(rect.left() + kTextX, rect.bottom(), rect.right(), rect.bottom());

    const bool editMode = model->EditMode();
    const QString detail = DetailText(*item);
    // This is the same layout HitTest uses, with the detail passed in so it is formatted once for
    // both layout and drawing.
    const ItemLayout layout = LayoutOf(rect, *item, editMode, tagButtons_ ? detail : QString());

    if (editMode) {
        QStyleOptionButton check;
        check.rect = QRect(layout.check.center() - QPoint(8, 8), QSize(16, 16));
        check.state = QStyle::State_Enabled | (item->checked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter);
    }
    // No image is drawn when there is no provider or the row asks for none; a null pixmap from the
    // provider also leaves the space empty.
    if (images_ && item->image != kRowImageNone) {
        const QPixmap pixmap = images_(*item);
        if (!pixmap.isNull()) painter->drawPixmap(layout.image, pixmap);
    }

    const QFont textFont = TextFont(option.font);
    painter->setFont(textFont);
    painter->setPen(textColor_);
    const QRect textRect = layout.text;
    const QFontMetrics textMetrics(textFont);
    const QString text = textMetrics.elidedText(item->text, Qt::ElideRight, textRect.width());
    // What a search found in the title is marked, as far as the title is shown.
    const auto* filter = qobject_cast<const QvListFilter*>(index.model());
    const QString found = filter ? filter->Text() : QString();
    // The search is matched against the elided title, so a match hidden behind the ellipsis is not
    // marked. The min below clips a match that runs into the ellipsis to the text rectangle.
    const qsizetype at = found.isEmpty() ? -1 : text.indexOf(found, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        // Example: for the title "Garden notes" and the search "den", the mark starts at the
        // advance of "Gar" and is as wide as "den", inset 2 pixels top and bottom.
        const int left = textRect.left() + textMetrics.horizontalAdvance(text.left(at));
        const int width = textMetrics.horizontalAdvance(text.mid(at, found.size()));
        const QRect mark(left, textRect.top() + 2, std::min(width, textRect.right() - left + 1), textRect.height() - 4);
        QPainterPath path;
        path.addRoundedRect(QRectF(mark).adjusted(-1, 0, 1, 0), 3, 3);
        painter->fillPath(path, QColor(0xFF, 0xE5, 0x8F));
    }
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);

    // With tag buttons the detail font follows the application font, matching what LayoutOf
    // measured; otherwise it follows the view's font.
    const QFont detailFont = DetailFont(tagButtons_ ? QApplication::font() : option.font);
    painter->setFont(detailFont);
    painter->setPen(detailColor_);
    // Beside tag buttons the date has a place of its own, measured in the font it is drawn in.
    const QRect detailRect = tagButtons_ ? layout.date : layout.detail;
    const QString shownDetail = QFontMetrics(detailFont).elidedText(detail, Qt::ElideMiddle, detailRect.width());
    painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter, shownDetail);

    if (!layout.tagButtons.empty() || !layout.moreTags.isEmpty()) {
        const QFont tagFont = TagFont(QApplication::font());
        const QFontMetrics tagMetrics(tagFont);
        painter->setFont(tagFont);
        const auto drawChip = [&](const QRect& chip, const QString& text, const QColor& fill, const QColor& edge) {
            QPainterPath path;
            path.addRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
            painter->fillPath(path, fill);
            painter->setPen(edge);
            painter->drawPath(path);
            painter->setPen(QColor(0x2A, 0x5D, 0x9F));
            painter->drawText(chip, Qt::AlignCenter, text);
        };
        for (std::size_t i = 0; i < layout.tagButtons.size(); ++i) {
            const auto& [buttonRect, tag] = layout.tagButtons[i];
            const bool cut = i == 0 && layout.firstTagCut;
            // Only the first chip can be narrower than its tag, and its text is elided to the
            // chip's width less the chip padding.
            const QString shown =
                cut ? tagMetrics.elidedText(tag, Qt::ElideRight, buttonRect.width() - kTagChipPadding) : tag;
            drawChip(buttonRect, shown, QColor(0xE8, 0xF1, 0xFB), QColor(0xB6, 0xCF, 0xEA));
        }
        if (!layout.moreTags.isEmpty())
            drawChip(layout.moreTags, MoreTagsText(layout.hiddenTags), QColor(0xF1, 0xF3, 0xF5),
                     QColor(0xC9, 0xCF, 0xD6));
    }
    if (accessory_) {
        const QPoint c = layout.accessory.center();
        QPen pen(QColor(0x9A, 0xA3, 0xAE), 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        const QPointF arrow[3] = {QPointF(c.x() - 3, c.y() - 6), QPointF(c.x() + 3, c.y()),
                                  QPointF(c.x() - 3, c.y() + 6)};
        painter->drawPolyline(arrow, 3);
    }
    painter->restore();
}

}  // namespace qv
