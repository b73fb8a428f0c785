// One row of tag buttons on the tag page: the record's own tags (a click
// removes the tag) or the tags it may add (a click adds it).
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;

namespace qv {

class QvFlowPanel;

class QvTagsPanel {
public:
    using Click = std::function<void(const QString& tag)>;

    QvTagsPanel() = default;
    ~QvTagsPanel();
    QvTagsPanel(const QvTagsPanel&) = delete;
    QvTagsPanel& operator=(const QvTagsPanel&) = delete;

    void Init(QvFlowPanel* layout, bool available, Click click);
    // Clear, then one button per item of the list; true when the list text is not empty.
    bool Fill(const QString& list);
    void Clear();
    bool AddButton(const QString& name);

    bool Available() const { return available_; }
    // The buttons made since the last Clear, in order.
    QList<QAbstractButton*> Buttons() const;

private:
    // The flow panel owns the button widgets; the panel keeps track of the ones it made.
    QList<QPointer<QAbstractButton>> buttons_;
    QPointer<QvFlowPanel> layout_;
    bool available_ = false;
    Click click_;
};

// The style names of the two kinds of tag button.
inline constexpr char kTagButtonStyle[] = "ButtonTag";
inline constexpr char kAvailableTagButtonStyle[] = "ButtonAvailableTag";

}  // namespace qv
