// The read view of a record: rendered Markdown in a text browser that loads
// nothing from anywhere. A document can name images or style sheets on any
// host; fetching them would tell that host when a record was read.
#pragma once

#include <QTextBrowser>

namespace qv {

class QvReadView : public QTextBrowser {
    Q_OBJECT
public:
    explicit QvReadView(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace qv
