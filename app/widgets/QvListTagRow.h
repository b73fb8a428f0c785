// Where a record row's lower line puts its date and its tag buttons. The date
// comes first and keeps its full width; the buttons line up from the row's
// trailing edge towards it in the width left, and when some do not fit a "+N"
// mark says how many are left out. A pure function of its inputs, so the list
// paints and hit-tests the same rectangles and a test can check them.
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

namespace qv {

// The tags of a row, as views into its tag list; rows seldom have more than a few.
using TagViews = QVarLengthArray<QStringView, 16>;

struct TagRowLayout {
    QRect date;
    // chips[i] shows tag i, from the trailing edge on; only chips[0] can be narrower than its text
    // (a tag too long for the room is elided to it).
    QVarLengthArray<QRect, 8> chips;
    bool firstCut = false;  // chips[0] is narrower than its text
    QRect more;             // the "+N" mark; empty when every tag has its chip
    int hidden = 0;         // the N of the mark: the tags without a chip
};

// The tags of a list in which each is followed by ",", up to the first empty one; nothing is copied.
TagViews SplitTagList(QStringView list);

// The text of the mark for that many tags left out.
QString MoreTagsText(int hidden);

// row: the whole row; dateLeft: where the date starts (the text column). dateMetrics and tagMetrics:
// the fonts the date and the tags are drawn in.
TagRowLayout LayoutTagRow(const QRect& row, int dateLeft, const QFontMetrics& dateMetrics, QStringView date,
                          const QFontMetrics& tagMetrics, const TagViews& tags);

// The padding a chip adds to its text's width.
inline constexpr int kTagChipPadding = 18;

}  // namespace qv
