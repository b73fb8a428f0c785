// The collection open in the workbench stays locked against every other process, whatever the workbench
// does beside it: a process loses all its locks on a file as soon as it closes any descriptor of that
// file, so nothing may open the collection's file but the store's own connection. Each case ends with a
// forked child asking the kernel whether the lock is still held.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>

#include "app/settings/SettingsFile.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiRecordMenu.h"
#include "tests/app/WorkbenchTestSupport.h"
#include "tests/support/LockProbe.h"

using namespace qv;
using namespace qv::test;

namespace {

// A loaded machine may take long to list a folder: the wait is for the listing, the limit only ends a
// failing test.
constexpr int kListingWaitMs = 30000;

LockSeen LockOf(const QString& path) { return LockSeenFromAnotherProcess(QFile::encodeName(path).toStdString()); }

#define EXPECT_LOCKED(path)                                                                                    \
    do {                                                                                                       \
        const LockSeen seen_ = LockOf(path);                                                                   \
        QVERIFY2(seen_ == LockSeen::kLocked,                                                                   \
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

// The action that opens a file dialog of the workbench in the data folder, and the dialog's name.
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
        QTest::newRow("create") << DialogAction(
                                       [](TDataModuleUi* ui) { ui->Databases().ActionCreateDatabaseExecute(); })
                                << "OpenDialogOpenDb";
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
};

int main(int argc, char** argv) { return RunWorkbenchSuite<TestCollectionLock>(argc, argv); }

#include "test_collection_lock.moc"
