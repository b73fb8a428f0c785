#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

#include "app/platform/DesktopShellIntegration.h"
#include "app/platform/ProcessHardening.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/TerminationSignals.h"
#include "app/settings/SettingsFile.h"
#include "app/window/AppLook.h"
#include "app/workbench/ProgramStart.h"
#include "app/workbench/Workbench.h"

int main(int argc, char* argv[]) {
    // Before anything can read a secret: no core file, and no other process of the user reads this one.
    if (!qv::HardenProcess()) std::fprintf(stderr, "quivra: cannot keep this process from being dumped\n");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quivra"));
    const QString fileToOpen = qv::FileArgument(QApplication::arguments());
    // One copy per data folder: a start beside a running copy (the file association starts one) hands its file
    // over and ends. The copy that takes the lock listens before anything slow, so that no later start
    // finds it deaf; one that can do neither says so and ends rather than run beside another.
    qv::SingleInstance instance(qv::MeetingFolder::ForUser(qv::DataFolder()));
    const qv::SingleInstance::Role role = instance.Claim(5000, fileToOpen);
    if (role == qv::SingleInstance::Role::HandedOver) {
        if (!fileToOpen.isEmpty() && !qv::SingleInstance::CanCarry(fileToOpen)) qv::TellFileNotHandedOver(fileToOpen);
        return 0;
    }
    if (role == qv::SingleInstance::Role::Blocked || !instance.Listen()) {
        qv::TellCannotStart(instance.LastProblem(), instance.ProblemPath(), instance.ProblemDetail());
        return 1;
    }
    qv::SetUpApplicationLook(app);
    try {
        qv::Workbench workbench(std::make_unique<qv::DesktopShellIntegration>());
        // Requests that come while the start-up work runs wait for it inside the workbench.
        qv::TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &qv::TerminationSignals::endRequested, &app,
                         [&workbench] { workbench.EndRun(); });
        QObject::connect(&instance, &qv::SingleInstance::showRequested, &app,
                         [&workbench](const QString& file) { workbench.ShowForAnotherStart(file); });
        workbench.Start(fileToOpen);
        app.exec();
        workbench.Shutdown();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Quivra"), QString::fromUtf8(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Quivra"), QString());
    }
    return 0;
}
