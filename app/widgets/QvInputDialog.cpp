/*
 * Builds a dialog from a caption, field labels and defaults, passing each label and button text
 * through the caller's translator. OK, Cancel, closing the window and a call to Answer all end in
 * Deliver. Deliver collects the field texts, emits answered and closes the dialog, which then
 * deletes itself.
 */
#include "app/widgets/QvInputDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

QvInputDialog::QvInputDialog(QWidget* parent, const QString& caption, const QStringList& labels,
                             const QStringList& defaults, const Translator& translate)
    : QDialog(parent), caption_(new QLabel(caption, this)), notice_(new QLabel(this)) {
    setObjectName(QStringLiteral("InputDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setMinimumWidth(300);
    caption_->setObjectName(QStringLiteral("InputDialogCaption"));
    caption_->setWordWrap(true);
    QFont captionFont = caption_->font();
    captionFont.setPixelSize(15);
    caption_->setFont(captionFont);
    notice_->setObjectName(QStringLiteral("InputDialogNotice"));
    notice_->setWordWrap(true);
    notice_->setStyleSheet(QStringLiteral("color: #C62828;"));
    notice_->hide();

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int i = 0; i < labels.size(); ++i) {
        QString label = labels[i];
        // A label starting with kMaskedField makes a password field; the marker is stripped before
        // the label is translated.
        const bool masked = label.startsWith(kMaskedField);
        if (masked) label.remove(0, 1);
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("InputField%1").arg(i));
        if (masked) field->setEchoMode(QLineEdit::Password);
        // The labels set the field count: defaults beyond them are ignored, and a field with no
        // default starts empty.
        if (i < defaults.size()) field->setText(defaults[i]);
        form->addRow(translate(label), field);
        fields_.push_back(field);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(translate(QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(translate(QStringLiteral("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Deliver(kModalOk); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { Deliver(kModalCancel); });
    // Closing the window by its frame counts as Cancel.
    connect(this, &QDialog::rejected, this, [this] { Deliver(kModalCancel); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(12);
    layout->addWidget(caption_);
    layout->addWidget(notice_);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString QvInputDialog::Caption() const { return caption_->text(); }

void QvInputDialog::SetNotice(const QString& text) {
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

QString QvInputDialog::Notice() const { return notice_->text(); }

QLineEdit* QvInputDialog::Field(int index) const {
    // An index outside 0..FieldCount()-1 gives null rather than an out-of-range read.
    return index >= 0 && index < FieldCount() ? fields_[index] : nullptr;
}

void QvInputDialog::Answer(const QStringList& values, bool ok) {
    for (int i = 0; i < FieldCount() && i < values.size(); ++i) fields_[i]->setText(values[i]);
    Deliver(ok ? kModalOk : kModalCancel);
}

void QvInputDialog::Deliver(int modalResult) {
    // The buttons, the dialog's own rejected signal and Answer all lead here. The flag lets only
    // the first call report, and later ones return at once.
    if (delivered_) return;
    delivered_ = true;
    QStringList values;
    for (auto* field : fields_) values << field->text();
    // The dialog is hidden before the signal and closed after it, so receivers can still read a
    // live dialog during answered. The close then triggers WA_DeleteOnClose.
    hide();
    emit answered(modalResult, values);
    close();
}

}  // namespace qv
