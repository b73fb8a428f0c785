// The workbench's non-blocking question: a caption, one or more fields and
// OK/Cancel. The answer arrives once, through `answered`, after the dialog
// has opened; the dialog deletes itself afterwards.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

class QLineEdit;
class QLabel;

namespace qv {

inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;
inline constexpr int kModalYes = 6;
inline constexpr int kModalNo = 7;

// A field label that begins with this character is a masked field.
inline constexpr QChar kMaskedField = QChar(1);

class QvInputDialog : public QDialog {
    Q_OBJECT
public:
    using Translator = std::function<QString(const QString&)>;

    QvInputDialog(QWidget* parent, const QString& caption, const QStringList& labels, const QStringList& defaults,
                  const Translator& translate);

    QString Caption() const;
    // A line under the caption that says why the question is asked (again); hidden while empty.
    void SetNotice(const QString& text);
    QString Notice() const;
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    QLineEdit* Field(int index) const;
    // Fills the fields and answers as if OK or Cancel had been pressed.
    void Answer(const QStringList& values, bool ok);

signals:
    void answered(int modalResult, const QStringList& values);

private:
    void Deliver(int modalResult);

    QLabel* caption_;
    QLabel* notice_;
    std::vector<QLineEdit*> fields_;
    bool delivered_ = false;
};

}  // namespace qv
