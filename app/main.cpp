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
    qv::TerminationSignals terminationSignals;
    try {
        qv::Workbench workbench(std::make_unique<qv::DesktopShellIntegration>());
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
