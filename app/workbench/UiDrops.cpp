#include "app/workbench/UiDrops.h"

#include <langinfo.h>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QUrl>

#include "app/widgets/QvListView.h"
#include "app/window/TMainForm.h"
#include "app/workbench/Links.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiRecords.h"
#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

namespace {
constexpr int kMaxSourceTitle = 510;
const QString kLfCr = QStringLiteral("\n\r");

const char* const kTextExtensions[] = {".bat",  ".md",  ".txt",  ".sh",   ".text", ".h",   ".c",   ".cpp", ".js",
                                       ".java", ".php", ".json", ".html", ".xml",  ".lua", ".hpp", ".pas", ".ini"};

// Every drop target hands its drag events here; the targets' own drop handling
// (the editor would insert the text itself) never sees them.
class DropWatch final : public QObject {
public:
    DropWatch(UiDrops& drops, QObject* parent) : QObject(parent), drops_(drops) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter: {
                auto* enter = static_cast<QDragEnterEvent*>(event);
                drops_.EnterDrag(enter->mimeData());
                Answer(enter);
                return true;
            }
            case QEvent::DragMove:
                Answer(static_cast<QDragMoveEvent*>(event));
                return true;
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                drops_.DropText(drop->mimeData());
                drops_.LeaveDrag();
                return true;
            }
            case QEvent::DragLeave:
                drops_.LeaveDrag();
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    void Answer(QDragMoveEvent* event) const {
        if (drops_.DragOverText(event->mimeData())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

    UiDrops& drops_;
};

// The stand-in for Windows' ANSI code page: the locale's own 8-bit encoding, or, under a UTF-8
// locale, GB18030 (a superset of the Chinese code page such files come from).
QString DecodeAnsi(const QByteArray& bytes) {
    const QByteArray codeset = QByteArray(nl_langinfo(CODESET)).toUpper();
    const bool utf8Locale = codeset == "UTF-8" || codeset == "UTF8";
    QStringDecoder decoder(utf8Locale ? "GB18030" : codeset.constData());
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QString Decode(const QByteArray& bytes, int encoding) {
    switch (encoding) {
        case kEncodingUtf8:
        case kEncodingUtf8Bom:
            return QStringDecoder(QStringConverter::Utf8).decode(bytes);
        case kEncodingUtf16Le:
            return QStringDecoder(QStringConverter::Utf16LE).decode(bytes);
        case kEncodingUtf16Be:
            return QStringDecoder(QStringConverter::Utf16BE).decode(bytes);
        default:
            return DecodeAnsi(bytes);
    }
}

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The first file a drag carries when it is a local one; only that file is looked at.
QString FirstLocalFile(const QMimeData* drag) {
    if (!drag || !drag->hasUrls()) return {};
    const QList<QUrl> urls = drag->urls();
    return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}
}  // namespace

void UiDrops::InstallDropTargets() {
    TMainForm& form = *MainForm;
    watch_ = new DropWatch(*this, &form);
    QWidget* targets[] = {form.ListViewRecords->viewport(),
                          form.ListViewTags->viewport(),
                          form.ListViewRecent->viewport(),
                          form.MemoDoc->viewport(),
                          form.HeaderBack,
                          form.HeaderMaster};
    for (QWidget* target : targets) {
        target->setAcceptDrops(true);
        target->installEventFilter(watch_);
    }
}

void UiDrops::RememberDragSource(const QMimeData* drag) {
    // No desktop tells a client which window is in front; a browser's link drag carries
    // the page title, which is what the foreground title stood for.
    QString title;
    if (drag && drag->hasFormat(QStringLiteral("text/x-moz-url"))) {
        const QByteArray raw = drag->data(QStringLiteral("text/x-moz-url"));
        const QString text = QStringDecoder(QStringConverter::Utf16).decode(raw);
        title = text.section(QLatin1Char('\n'), 1, 1).trimmed();
    }
    ui_.foregroundTitle = title.left(kMaxSourceTitle);
}

void UiDrops::EnterDrag(const QMimeData* drag) {
    RememberDragSource(drag);
    // Every enter reads afresh: a later drag may carry its data at the same address.
    enteredDrag_ = drag;
    enteredCollection_ = DroppedCollection(drag);
    enteredText_ = DroppedText(drag);
}

void UiDrops::LeaveDrag() {
    enteredDrag_ = nullptr;
    enteredText_.clear();
    enteredCollection_.clear();
}

QString UiDrops::TextOf(const QMimeData* drag) const {
    return drag && drag == enteredDrag_ ? enteredText_ : DroppedText(drag);
}

QString UiDrops::CollectionOf(const QMimeData* drag) const {
    return drag && drag == enteredDrag_ ? enteredCollection_ : DroppedCollection(drag);
}

bool UiDrops::DragOverText(const QMimeData* drag) const {
    return !TextOf(drag).isEmpty() || !CollectionOf(drag).isEmpty();
}

void UiDrops::DropText(const QMimeData* drag) {
    if (const QString collection = CollectionOf(drag); !collection.isEmpty()) {
        ui_.ShowPrompt(ui_.Message(QStringLiteral("msgDropIsCollection"), {collection}));
        return;
    }
    InsertDroppedText(TextOf(drag));
}

QString UiDrops::DroppedText(const QMimeData* drag) const {
    if (!drag) return {};
    const QString path = FirstLocalFile(drag);
    if (!path.isEmpty()) {
        if (!IsDroppableTextFile(path) || !DroppedCollection(drag).isEmpty()) return {};
        return QStringLiteral("## ") + QFileInfo(path).completeBaseName() + kLfCr + ReadTextFile(path);
    }
    return drag->hasText() ? drag->text() : QString();
}

QString UiDrops::DroppedCollection(const QMimeData* drag) const {
    const QString path = FirstLocalFile(drag);
    // Asked of the name: the file is the collection when it has the device and inode the store holds.
    if (path.isEmpty() || !IsDroppableTextFile(path) || !ui_.Db().HoldsFile(ToText(path))) return {};
    return path;
}

void UiDrops::InsertDroppedText(QString text) {
    TMainForm& form = *MainForm;
    if (text.isEmpty() || !ui_.Db().IsOpened()) return;
    // Edits not yet saved belong to the record that is open, not to the dropped one. While they cannot be
    // saved the drop is not taken: it would overwrite them. It says so itself, since a refusal of the
    // save alone speaks of the record in the editor, not of the drop.
    if (form.MemoDoc->toPlainText().isEmpty() && ui_.Records().EditorsChanged()) {
        ui_.ShowPrompt(QStringLiteral("msgDropNotTaken"));
        return;
    }
    if (!ui_.Records().ActionSaveRecordExecute()) {
        // The store has just shown why it refused the save.
        ui_.ShowPrompt(ui_.Message(QStringLiteral("msgDropNotTakenUnsaved"), {form.LabelMessage->text()}));
        return;
    }
    // A new record, and one without the open record's password: a later save would otherwise
    // encipher it under a password it is not locked with.
    ui_.openRecord.Clear();
    form.EditPwd->clear();
    form.EditLogin->clear();
    const QString title = ToQ(DeriveTitle(ToText(text)));
    if (qv::LooksLikeUrl(title)) {
        form.EditUrl->setText(title);
        if (!ui_.foregroundTitle.isEmpty()) text = QStringLiteral("## ") + ui_.foregroundTitle + kLfCr + text;
    } else {
        form.EditUrl->clear();
    }
    form.MemoDoc->setPlainText(text);
    form.LabelDoc->hide();
    ui_.Records().ActionButtonSaveAndEnterRecordReadModeExecute();
    if (ui_.openRecord.uuid.isEmpty()) return;
    // A drop on a list would otherwise save a record that nobody sees.
    form.SetHeaderMode(2);
    ui_.Pages().ShowPage(form.PageDetail, false);
    ui_.SetTitle("Read record");
}

QString UiDrops::ReadTextFile(const QString& path) {
    // One read: the encoding is told from the same bytes that are decoded.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const QString text = Decode(bytes, DetectEncoding(bytes));
    QString joined;
    joined.reserve(text.size() + 16);
    // Lines end at CR LF, LF or CR; each comes back followed by CR LF.
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
        joined += QStringView(text).mid(start, end - start);
        joined += QStringLiteral("\r\n");
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n')) ++end;
        start = end + 1;
    }
    return joined;
}

bool UiDrops::IsDroppableTextFile(const QString& path) {
    const QFileInfo info(path);
    const qint64 size = info.exists() && !info.isDir() ? info.size() : -1;
    if (size < 1 || size > kMaxDroppedFileSize) return false;
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return true;
    const QString extension = name.mid(dot);
    for (const char* allowed : kTextExtensions) {
        if (extension == QLatin1String(allowed)) return true;
    }
    return false;
}

int UiDrops::DetectFileEncoding(const QString& path) {
    const int bom = DetectBom(path);
    if (bom != kEncodingNoBom) return bom;
    return IsUtf8File(path) ? kEncodingUtf8 : kEncodingAnsi;
}

namespace {
int BomOf(const unsigned char* head) {
    if (head[0] == 0xEF && head[1] == 0xBB) return kEncodingUtf8Bom;
    if (head[0] == 0xFE && head[1] == 0xFF) return kEncodingUtf16Be;
    if (head[0] == 0xFF && head[1] == 0xFE) return kEncodingUtf16Le;
    return kEncodingNoBom;
}
}  // namespace

int UiDrops::DetectBom(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return kEncodingNoBom;
    unsigned char head[2] = {0, 0};
    file.read(reinterpret_cast<char*>(head), 2);
    return BomOf(head);
}

int UiDrops::DetectEncoding(const QByteArray& bytes) {
    // Bytes that are not there count as 0, as for a file shorter than its mark.
    unsigned char head[2] = {0, 0};
    for (int i = 0; i < 2 && i < bytes.size(); ++i) head[i] = static_cast<unsigned char>(bytes[i]);
    const int bom = BomOf(head);
    if (bom != kEncodingNoBom) return bom;
    return IsUtf8(bytes.constData(), bytes.size()) ? kEncodingUtf8 : kEncodingAnsi;
}

bool UiDrops::IsUtf8(const char* bytes, qint64 length) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    qint64 i = 0;
    while (i < length) {
        const unsigned char c = b[i];
        // A sequence cut off by the end of the buffer still counts: a file may end inside a character.
        int follow = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC0 && c <= 0xDF) {
            follow = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
        } else {
            return false;
        }
        if (length - i - 1 < follow) return true;
        for (int k = 1; k <= follow; ++k) {
            if (!IsContinuation(b[i + k])) return false;
        }
        i += follow + 1;
    }
    return true;
}

bool UiDrops::IsUtf8File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    return IsUtf8(bytes.constData(), bytes.size());
}

}  // namespace qv
