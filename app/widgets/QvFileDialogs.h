// The workbench's file dialogs. The open collection is held under locks that the process loses the moment
// it closes any descriptor of the file, so a dialog that lists the collection's folder must never open the
// files it lists: its icons and types come from the names alone, and it is the toolkit's own dialog, since
// a desktop's dialog reads the files it shows to tell what they hold.
#pragma once

#include <QFileIconProvider>
#include <QIcon>

class QFileDialog;
class QString;
class QWidget;

namespace qv {

// Icon and type from the name, its suffix and whether it is a folder; never from what a file holds.
class QvNameIconProvider final : public QFileIconProvider {
public:
    QvNameIconProvider();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    // Taken once on the thread that makes the provider: the dialog's model asks from a thread of its own.
    QIcon folder_;
    QIcon file_;
};

// A dialog named name, shown in the toolkit's own look and with icons by name only, deleted once closed.
QFileDialog* NewFileDialog(QWidget* parent, const QString& name);

}  // namespace qv
