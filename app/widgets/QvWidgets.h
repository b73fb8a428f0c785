// Small widgets that stand in for the form kit's controls: whole-window
// overlays, the on/off switch, the colour box, the busy indicator and the
// rows of the workbench's short lists.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

class QTimer;
class QColorDialog;

namespace qv {

// Covers its parent completely and follows its size.
class QvOverlay : public QWidget {
    Q_OBJECT
public:
    QvOverlay(const QString& name, QWidget* parent);
    void SetDim(QColor color) { dim_ = color; }

signals:
    void backgroundClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor dim_ = Qt::transparent;
};

class QvSwitch : public QAbstractButton {
    Q_OBJECT
public:
    QvSwitch(const QString& name, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Shows a colour; a click opens a non-blocking picker. `exited` is the
// box's loss of focus: it fires once the user has chosen.
class QvColorBox : public QAbstractButton {
    Q_OBJECT
public:
    QvColorBox(const QString& name, QWidget* parent = nullptr);
    QColor Color() const { return color_; }
    void SetColor(QColor color);
    QSize sizeHint() const override { return {64, 24}; }

signals:
    void exited();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenPicker();
    QColor color_ = Qt::white;
    QPointer<QColorDialog> picker_;
};

class QvBusyIndicator : public QWidget {
    Q_OBJECT
public:
    QvBusyIndicator(const QString& name, QWidget* parent = nullptr);
    // Where it stands in its parent, asked as it shows and at each turn: what lies under it may move while
    // it turns (another page, a resized window).
    void SetPlacement(std::function<QPoint()> place);
    void Place();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
    std::function<QPoint()> place_;
};

// One row of a short list: text, an optional detail line, an optional control
// on the right and an optional arrow or check mark.
class QvListBoxItem : public QWidget {
    Q_OBJECT
public:
    enum class Accessory { None, More, Checkmark };

    QvListBoxItem(const QString& name, const QString& text, QWidget* parent = nullptr, int height = 56);

    QLabel* TextLabel() const { return text_; }
    QString Text() const { return text_->text(); }
    QString Detail() const { return detail_->text(); }
    void SetText(const QString& text) { text_->setText(text); }
    void SetDetail(const QString& text);
    void SetControl(QWidget* control);
    void SetAccessory(Accessory accessory);
    Accessory CurrentAccessory() const { return accessory_; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A row given the focus (a focus policy of its own) is chosen by Enter or Space, as by a click.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QLabel* text_;
    QLabel* detail_;
    QWidget* controlHost_;
    Accessory accessory_ = Accessory::None;
    bool hover_ = false;
};

}  // namespace qv
