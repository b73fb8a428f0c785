#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/platform/DesktopShellIntegration.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/TerminationSignals.h"
#include "app/window/AppLook.h"
#include "app/workbench/Workbench.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quivra"));
    // A start beside a running copy (the file association starts one) hands over to it and ends.
    qv::SingleInstance instance;
    if (instance.Claim() == qv::SingleInstance::Role::HandedOver) return 0;
    qv::SetUpApplicationLook(app);
    try {
        qv::Workbench workbench(std::make_unique<qv::DesktopShellIntegration>());
        // A signal during the start-up work waits for it inside the workbench.
        qv::TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &qv::TerminationSignals::endRequested, &app,
                         [&workbench] { workbench.EndRun(); });
        workbench.Start();
        QObject::connect(&instance, &qv::SingleInstance::showRequested, &app,
                         [&workbench] { workbench.ShowForAnotherStart(); });
        instance.Listen();
        app.exec();
        workbench.Shutdown();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Quivra"), QString::fromUtf8(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Quivra"), QString());
    }
    return 0;
}
