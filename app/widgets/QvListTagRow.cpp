#include "app/widgets/QvListTagRow.h"

#include <algorithm>

namespace qv {

namespace {
constexpr int kDateY = 26;
constexpr int kLineHeight = 22;
constexpr int kTagHeight = 20;
constexpr int kTagBottom = 6;
constexpr int kTagFirstOffset = 32;
constexpr int kTagGap = 10;
constexpr int kDateGap = 10;
constexpr int kMorePadding = 12;

// Measured in place: a view's text is not copied.
int Advance(const QFontMetrics& metrics, QStringView text) {
    return metrics.horizontalAdvance(QString::fromRawData(text.data(), text.size()));
}

// Character by character, without making the text: a row may ask for several counts.
int MoreWidth(const QFontMetrics& metrics, int hidden) {
    int width = metrics.horizontalAdvance(QLatin1Char('+')) + kMorePadding;
    for (int n = std::max(hidden, 0);; n /= 10) {
        width += metrics.horizontalAdvance(QLatin1Char(static_cast<char>('0' + n % 10)));
        if (n < 10) return width;
    }
}
}  // namespace

TagViews SplitTagList(QStringView list) {
    TagViews tags;
    qsizetype start = 0;
    while (start < list.size()) {
        const qsizetype comma = list.indexOf(QLatin1Char(','), start);
        const qsizetype end = comma < 0 ? list.size() : comma;
        if (end == start) break;
        tags.append(list.mid(start, end - start));
        start = end + 1;
    }
    return tags;
}

QString MoreTagsText(int hidden) { return QStringLiteral("+") + QString::number(hidden); }

TagRowLayout LayoutTagRow(const QRect& row, int dateLeft, const QFontMetrics& dateMetrics, QStringView date,
                          const QFontMetrics& tagMetrics, const TagViews& tags) {
    TagRowLayout layout;
    // The chips end 32 in from the trailing edge (clear of the accessory); the date never reaches past that.
    const int high = row.right() + 1 - kTagFirstOffset;
    const int dateWidth = std::clamp(Advance(dateMetrics, date) + 1, 0, std::max(0, high - dateLeft));
    layout.date = QRect(dateLeft, row.top() + kDateY, dateWidth, kLineHeight);
    const int count = static_cast<int>(tags.size());
    if (count == 0) return layout;

    const int low = (dateWidth > 0 ? layout.date.right() + 1 : dateLeft) + kDateGap;
    const int top = row.bottom() + 1 - kTagBottom - kTagHeight;
    // Whole chips first, from the trailing edge on, while they fit.
    int right = high;
    for (const QStringView tag : tags) {
        const int width = Advance(tagMetrics, tag) + kTagChipPadding;
        if (right - width < low) break;
        layout.chips.append(QRect(right - width, top, width, kTagHeight));
        right -= width + kTagGap;
    }
    const auto markRight = [&] { return layout.chips.isEmpty() ? high : layout.chips.back().left() - kTagGap; };
    // The mark needs room too: it takes the place of the last chips shown.
    while (layout.chips.size() < count && !layout.chips.isEmpty() &&
           markRight() - MoreWidth(tagMetrics, count - static_cast<int>(layout.chips.size())) < low)
        layout.chips.removeLast();
    if (layout.chips.isEmpty()) {
        // Not even the first tag fits whole: it is elided to the room left beside the mark.
        const int markSpace = count > 1 ? MoreWidth(tagMetrics, count - 1) + kTagGap : 0;
        const int width = high - low - markSpace;
        const int least = kTagChipPadding + 2 * tagMetrics.horizontalAdvance(QChar(0x2026));
        if (width >= least) {
            layout.chips.append(QRect(high - width, top, width, kTagHeight));
            layout.firstCut = true;
        }
    }
    layout.hidden = count - static_cast<int>(layout.chips.size());
    if (layout.hidden > 0) {
        const int width = MoreWidth(tagMetrics, layout.hidden);
        // On a row too narrow for even the mark nothing is shown beside the date.
        if (markRight() - width >= low) layout.more = QRect(markRight() - width, top, width, kTagHeight);
    }
    return layout;
}

}  // namespace qv
