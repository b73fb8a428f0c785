// The read view of a record: rendered Markdown in a text browser that loads
// nothing from anywhere. A document can name images or style sheets on any
// host; fetching them would tell that host when a record was read.
#pragma once

#include <QColor>
#include <QTextBrowser>

namespace qv {

class QvReadView : public QTextBrowser {
    Q_OBJECT
public:
    explicit QvReadView(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

    // Code keeps a fixed-width face and sits on a shade of the page, so it reads apart from the
    // text around it; the shade follows the page's colours. Takes effect with the next page set.
    void SetPageColours(const QColor& background, const QColor& text);
    static QColor CodeShade(const QColor& background, const QColor& text);
};

}  // namespace qv
