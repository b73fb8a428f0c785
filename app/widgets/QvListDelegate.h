// Draws a list row as the workbench shows it (image, text, detail line, tag
// buttons, accessory arrow) and tells which of those a point falls on. Painting
// and hit testing share one layout, so a click lands on what the user sees.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

#include "app/widgets/QvListModel.h"

namespace qv {

enum class ItemPart { None, Image, Text, Detail, TagButton, Accessory, Check };

struct ItemHit {
    ItemPart part = ItemPart::None;
    QString tagText;  // the tag button's text when part is TagButton
};

struct ItemLayout {
    QRect check;
    QRect image;
    QRect text;
    QRect detail;
    QRect accessory;
    // Rows with tag buttons: the date on the detail line, the buttons (rectangle, whole tag) and the
    // "+N" mark of the tags without a button (empty when there are none).
    QRect date;
    std::vector<std::pair<QRect, QString>> tagButtons;
    bool firstTagCut = false;  // the first button is narrower than its tag, which is drawn elided
    QRect moreTags;
    int hiddenTags = 0;
};

class QvListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using ImageProvider = std::function<QPixmap(const QvListItem&)>;

    explicit QvListDelegate(QObject* parent = nullptr);

    void SetImageProvider(ImageProvider provider) { images_ = std::move(provider); }
    void SetShowAccessory(bool on) { accessory_ = on; }
    void SetShowTagButtons(bool on) { tagButtons_ = on; }
    void SetDetailColor(QColor color) { detailColor_ = color; }
    void SetItemHeight(int height) { itemHeight_ = height; }
    void SetTextColor(QColor color) { textColor_ = color; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    ItemLayout LayoutOf(const QRect& rect, const QvListItem& item, bool editMode) const;
    ItemHit HitTest(const QRect& rect, const QvListItem& item, bool editMode, const QPoint& pos) const;

private:
    // The layout for a detail text already made: a record row's date is written when it is drawn.
    ItemLayout LayoutOf(const QRect& rect, const QvListItem& item, bool editMode, const QString& detail) const;

    ImageProvider images_;
    bool accessory_ = false;
    bool tagButtons_ = false;
    int itemHeight_ = 56;
    QColor detailColor_{0x70, 0x80, 0x90};
    QColor textColor_{0x20, 0x20, 0x20};
};

}  // namespace qv
