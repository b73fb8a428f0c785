// Text dragged onto the workbench: a text file from the file manager or a
// dragged text such as a link becomes a new record at once.
#pragma once

#include <QByteArray>
#include <QString>

class QMimeData;
class QObject;

namespace qv {

class TDataModuleUi;

// Codes of the encoding check of a dropped file.
enum TextFileEncoding : int {
    kEncodingAnsi = 1,
    kEncodingUtf8 = 3,
    kEncodingUtf8Bom = 4,
    kEncodingUtf16Le = 5,
    kEncodingUtf16Be = 6,
    kEncodingNoBom = 7,
};

inline constexpr qint64 kMaxDroppedFileSize = 102400;

class UiDrops {
public:
    explicit UiDrops(TDataModuleUi& ui) : ui_(ui) {}

    // Makes the record list, the tag list, the recent-file list, the editor and both
    // header bars take drops.
    void InstallDropTargets();

    void RememberDragSource(const QMimeData* drag);
    // A drag is read once, when it enters a target: its moves and its drop use what was read then.
    void EnterDrag(const QMimeData* drag);
    void LeaveDrag();
    // True when a drop of this drag would insert a text, or say why the open collection's own file is not
    // one (the drag then shows the copy cursor).
    bool DragOverText(const QMimeData* drag) const;
    void DropText(const QMimeData* drag);
    QString DroppedText(const QMimeData* drag) const;
    // The open collection's file when the drag carries it under a name that passes for a text file; it is
    // never read: closing a descriptor of it would take away the lock the collection is held under.
    QString DroppedCollection(const QMimeData* drag) const;
    void InsertDroppedText(QString text);

    static QString ReadTextFile(const QString& path);
    static bool IsDroppableTextFile(const QString& path);
    static int DetectFileEncoding(const QString& path);
    // The same check on bytes already read: the mark first, then UTF-8 validity.
    static int DetectEncoding(const QByteArray& bytes);
    static int DetectBom(const QString& path);
    static bool IsUtf8(const char* bytes, qint64 length);
    static bool IsUtf8File(const QString& path);

private:
    // The text of the drag that entered last; only that drag's own data ever finds it.
    QString TextOf(const QMimeData* drag) const;
    QString CollectionOf(const QMimeData* drag) const;

    TDataModuleUi& ui_;
    QObject* watch_ = nullptr;
    const QMimeData* enteredDrag_ = nullptr;
    QString enteredText_;
    QString enteredCollection_;
};

}  // namespace qv
