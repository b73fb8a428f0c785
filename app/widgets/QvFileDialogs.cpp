#include "app/widgets/QvFileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace qv {

QvNameIconProvider::QvNameIconProvider()
    : folder_(QFileIconProvider::icon(Folder)), file_(QFileIconProvider::icon(File)) {}

QIcon QvNameIconProvider::icon(IconType type) const {
    if (type == Folder) return folder_;
    if (type == File) return file_;
    return QFileIconProvider::icon(type);
}

QIcon QvNameIconProvider::icon(const QFileInfo& info) const {
    // What the name was last seen as: the model has the folder's entries described already.
    if (info.isDir()) return folder_;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    for (const QString& name : {mime.iconName(), mime.genericIconName()}) {
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    return file_;
}

QString QvNameIconProvider::type(const QFileInfo& info) const {
    if (info.isDir()) return QFileIconProvider::type(info);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

QFileDialog* NewFileDialog(QWidget* parent, const QString& name) {
    // One provider for every dialog, for the life of the process: a dialog's model may still ask it while
    // the dialog goes.
    static auto* const names = new QvNameIconProvider;
    auto* dialog = new QFileDialog(parent);
    // Before anything else: the dialog lists its folder as soon as the event loop turns.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(names);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

}  // namespace qv
