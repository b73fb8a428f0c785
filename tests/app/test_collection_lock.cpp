// The collection open in the workbench stays locked against every other process, whatever the workbench
// does beside it: a process loses all its locks on a file as soon as it closes any descriptor of that
// file, so nothing may open the collection's file but the store's own connection. Each case ends with a
// forked child asking the kernel whether the lock is still held.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiRecordMenu.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"
#include "tests/support/LockProbe.h"

using namespace qv;
using namespace qv::test;

namespace {

// A loaded machine may take long to list a folder: the wait is for the listing, the limit only ends a
// failing test.
constexpr int kListingWaitMs = 30000;

LockSeen LockOf(const QString& path) { return LockSeenFromAnotherProcess(QFile::encodeName(path).toStdString()); }

#define EXPECT_LOCKED(path)                                                                           \
    do {                                                                                              \
        const LockSeen seen_ = LockOf(path);                                                          \
        QVERIFY2(seen_ == LockSeen::kLocked,                                                          \
                 qPrintable(QString("%1 is %2 for another process").arg(path, LockSeenName(seen_)))); \
    } while (false)

// The row of name among the rows the model shows for folder: asked of the rows listed, since asking the
// model for a path it has not listed yet makes it look the file up there and then.
QModelIndex ListedRow(const QFileSystemModel* model, const QString& folder, const QString& name) {
    const QModelIndex parent = model->index(folder);
    for (int row = 0; parent.isValid() && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (model->fileName(index) == name) return index;
    }
    return {};
}

// What stat says of a file: asked without opening it, which would take the lock away from this process.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return {info.st_dev, info.st_ino, info.st_size};
}

// The action that opens one of the workbench's file dialogs in the data folder.
using DialogAction = void (*)(TDataModuleUi*);

}  // namespace

Q_DECLARE_METATYPE(DialogAction)

class TestCollectionLock : public QObject {
    Q_OBJECT

private slots:
    void init() { ForgetEarlierRuns(); }

    void aFileDialogListsTheCollectionsFolderAndTheLockStays_data() {
        QTest::addColumn<DialogAction>("action");
        QTest::addColumn<QString>("dialogName");
        QTest::newRow("open") << DialogAction([](TDataModuleUi* ui) { ui->Databases().ActionOpenDatabaseExecute(); })
                              << "OpenDialogOpenDb";
        QTest::newRow("create") << DialogAction([](TDataModuleUi* ui) {
            ui->Databases().ActionCreateDatabaseExecute();
        }) << "OpenDialogOpenDb";
        QTest::newRow("import") << DialogAction([](TDataModuleUi* ui) { ui->RecordMenu().ActionWorkImportExecute(); })
                                << "OpenDialogImport";
        QTest::newRow("export") << DialogAction([](TDataModuleUi* ui) { ui->RecordMenu().ActionWorkExportExecute(); })
                                << "SaveDialogExport";
    }

    void aFileDialogListsTheCollectionsFolderAndTheLockStays() {
        QFETCH(DialogAction, action);
        QFETCH(QString, dialogName);
        auto run = StartFirstRunAndOpen();
        const QString collection = DataFilePath("db.qvdbx");
        QVERIFY(QDir(DataFolder()).mkdir("notes"));
        EXPECT_LOCKED(collection);

        action(run->Ui());
        auto* dialog = run->Form()->findChild<QFileDialog*>(dialogName, Qt::FindDirectChildrenOnly);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // The toolkit's own dialog, never the desktop's, which reads the files it lists.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(DataFolder()).canonicalPath());
        // Every file shown, as a user who looks for the collection beside the CSV files does.
        dialog->selectNameFilter("All files (*)");
        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(model);
        const QString folder = model->rootPath();
        QVERIFY(QTest::qWaitFor([&] { return ListedRow(model, folder, "db.qvdbx").isValid(); }, kListingWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return ListedRow(model, folder, "notes").isValid(); }, kListingWaitMs));
        EXPECT_LOCKED(collection);

        // The rows still tell a folder from a file by their icons.
        const QIcon fileIcon = model->fileIcon(ListedRow(model, folder, "db.qvdbx"));
        const QIcon folderIcon = model->fileIcon(ListedRow(model, folder, "notes"));
        QVERIFY(!fileIcon.isNull());
        QVERIFY(!folderIcon.isNull());
        QVERIFY(fileIcon.cacheKey() != folderIcon.cacheKey());
        QVERIFY(model->isDir(ListedRow(model, folder, "notes")));
        dialog->reject();
        QApplication::processEvents();
        EXPECT_LOCKED(collection);
        QVERIFY(run->Db()->IsOpened());
    }

    // Names the drop reads as text files when they are no collection.
    void theOpenCollectionDroppedIsRefusedUnread_data() {
        QTest::addColumn<QString>("collectionName");
        QTest::addColumn<QString>("droppedName");
        QTest::newRow("without an extension") << "vault"
                                              << "vault";
        QTest::newRow("named as a text file") << "vault.txt"
                                              << "vault.txt";
        QTest::newRow("through a link") << "vault.qvdbx"
                                        << "vault-note.md";
    }

    void theOpenCollectionDroppedIsRefusedUnread() {
        QFETCH(QString, collectionName);
        QFETCH(QString, droppedName);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QString collection = DataFilePath(collectionName);
        const QString dropped = DataFilePath(droppedName);
        QVERIFY(run->Db()->CreateDatabase(ToText(collection)));
        if (dropped != collection) QVERIFY(QFile::link(collection, dropped));
        ui->Databases().OpenDatabaseFile(collection, QString());
        QCOMPARE(ui->openDbPath, collection);
        QVERIFY(run->Db()->IsOpened());
        // Small enough to pass for a text file by its size.
        QVERIFY(QFileInfo(dropped).size() <= 102400);
        EXPECT_LOCKED(collection);
        const FileStamp before = StampOf(collection);

        std::unique_ptr<QMimeData> mime(FileDrag({dropped}));
        QVERIFY2(DragAndDrop(form->ListViewRecords->viewport(), mime.get()), "the drop is taken, to say why");
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgDropIsCollection").arg(dropped));
        QCOMPARE(form->ListViewRecords->Model()->Count(), 0);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        EXPECT_LOCKED(collection);
        QVERIFY(StampOf(collection) == before);
    }

    void theOpenCollectionIsNeitherImportedNorExportedOnto_data() {
        QTest::addColumn<bool>("import");
        QTest::addColumn<QString>("namedAs");
        QTest::addColumn<QString>("messageKey");
        QTest::newRow("import of the collection") << true << "db.qvdbx"
                                                  << "msgImportIsCollection";
        QTest::newRow("import through a link") << true << "db.csv"
                                               << "msgImportIsCollection";
        QTest::newRow("export onto the collection") << false << "db.qvdbx"
                                                    << "msgExportIsCollection";
        QTest::newRow("export onto a link to it") << false << "db.csv"
                                                  << "msgExportIsCollection";
    }

    void theOpenCollectionIsNeitherImportedNorExportedOnto() {
        QFETCH(bool, import);
        QFETCH(QString, namedAs);
        QFETCH(QString, messageKey);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QString kept = AddRecords(*run, {"Kept\nas it was"}).value(0);
        QVERIFY(!kept.isEmpty());
        const QString collection = DataFilePath("db.qvdbx");
        const QString named = DataFilePath(namedAs);
        if (named != collection) QVERIFY(QFile::link(collection, named));
        EXPECT_LOCKED(collection);
        const FileStamp before = StampOf(collection);

        if (import)
            ui->RecordMenu().ImportFile(named);
        else
            ui->RecordMenu().ExportFile(named);
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey(messageKey).arg(named));
        EXPECT_LOCKED(collection);
        QVERIFY(StampOf(collection) == before);
        QVERIFY(QFileInfo(named).isSymLink() == (named != collection));
        run->Db()->ReloadRecords();
        QCOMPARE(form->ListViewRecords->Model()->Count(), 1);
        // Still the file the store writes: a record saved now is in it beside the one before.
        const QString added = AddRecords(*run, {"Added after"}).value(0);
        QVERIFY(!added.isEmpty());
        run.reset();
        TDataModuleDb store;
        QVERIFY(store.OpenDatabase(ToText(collection), u""));
        QVERIFY(store.HasRecord(ToText(kept)));
        QVERIFY(store.HasRecord(ToText(added)));
    }
};

int main(int argc, char** argv) { return RunWorkbenchSuite<TestCollectionLock>(argc, argv); }

#include "test_collection_lock.moc"
