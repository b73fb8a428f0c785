// What the workbench suites share: runs of the real workbench under a temporary
// HOME and the offscreen platform, and the clicks and waits of a user's actions.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "app/window/AppLook.h"
#include "app/workbench/Workbench.h"

class QMessageBox;
class QMimeData;

namespace qv {

class QvInputDialog;
class QvListView;
class ShellIntegration;
class TDataModuleUi;
class TMainForm;

namespace test {

// The window's cursor rests on the window until a test moves it: no test sees the real pointer.
// fileToOpen: as if the program had been started with that file.
std::unique_ptr<Workbench> StartRun(std::unique_ptr<ShellIntegration> shell = nullptr,
                                    const QString& fileToOpen = QString());
// A first run taken past the welcome page: the default collection is open.
std::unique_ptr<Workbench> StartFirstRunAndOpen(std::unique_ptr<ShellIntegration> shell = nullptr);

// Every test starts as a first run: no data folder and no message shown before.
void ForgetEarlierRuns();

// Shown and active, as a window the user works in.
void Activate(QWidget* window);

// Saves records straight through the store, newest last, each with the link given, and lets the list
// show them; their identifiers, or none when a save failed.
QStringList AddRecords(Workbench& run, const QStringList& docs, const QString& link = QString());

// A click on a row of a list, by default on its text; a negative x counts from the row's trailing edge.
void ClickRow(QvListView* list, int row, int x = 120);

// A click on a tag button of a row, where the row draws it.
void ClickTagButton(QvListView* list, int row, int button = 0);

// The view selector of the drawer set by the keyboard, as a user picks a view: the drawer opens, the
// arrows reach the view (a view already shown is left and chosen again), and a click beside the drawer
// closes it.
void ChooseView(TMainForm* form, int view);

// The input dialog once it shows, other than the one answered before; null after half a minute. The
// one before is held in a QPointer from the time it showed: once it is gone a new dialog may take
// its address, and a plain pointer would take the new one for it.
QvInputDialog* WaitForInput(TDataModuleUi* ui, const QPointer<QvInputDialog>& previous = {});
QMessageBox* WaitForConfirm(TDataModuleUi* ui);
// What the progress bar showed while store work ran, watched from each of its paints for as long as
// the object lives: how often it was painted, its last value, whether it ever went back, and whether it
// was on screen each time. also, when given, runs at each paint with the count so far.
class BarWatch {
public:
    explicit BarWatch(std::function<void(int repaints)> also = {});
    ~BarWatch();
    BarWatch(const BarWatch&) = delete;
    BarWatch& operator=(const BarWatch&) = delete;

    int repaints = 0;
    int lastValue = -1;
    bool steady = true;
    bool shown = true;

private:
    std::function<void(int)> also_;
};

// Drags onto a target as the platform would: enter, move, drop. Returns whether the drag was taken.
bool DragAndDrop(QWidget* target, QMimeData* mime, bool drop = true);
// What a file manager's drag of these files carries.
QMimeData* FileDrag(const QStringList& paths);

// Typed key by key, one character per key (a pair of surrogates together), as a keyboard or an input
// method hands them over; QTest::keyClicks would drop a character outside the basic plane.
void TypeText(QWidget* field, const QString& text);
// Types the values into the dialog's fields, one field each (an empty value leaves it empty), and clicks OK.
void TypeAndAccept(QvInputDialog* dialog, const QStringList& values);
void AnswerConfirm(QMessageBox* box, bool yes);

QByteArray ReadBytes(const QString& path);

// Where the standard locations of a suite point: HOME at an empty folder of its own and the
// temporary folder inside it, so that suites running at once never share a file.
void IsolateHome(const QString& home);

// main() of a workbench suite: the folders are set before anything asks for them.
template <typename Suite>
int RunWorkbenchSuite(int argc, char** argv) {
    QTemporaryDir home;
    IsolateHome(home.path());
    QApplication app(argc, argv);
    SetUpApplicationLook(app);
    Suite tests;
    return QTest::qExec(&tests, argc, argv);
}

}  // namespace test
}  // namespace qv
