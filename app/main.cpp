#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/Workbench.h"
#include "app/platform/DesktopShellIntegration.h"
#include "app/platform/TerminationSignals.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quivra"));
    qv::SetUpApplicationLook(app);
    qv::TerminationSignals terminationSignals;
    try {
        qv::Workbench workbench(std::make_unique<qv::DesktopShellIntegration>());
        workbench.Start();
        app.exec();
        workbench.Shutdown();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Quivra"), QString::fromUtf8(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Quivra"), QString());
    }
    return 0;
}
