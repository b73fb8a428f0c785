// A second start beside a running Quivra: the real executable hands over to the running copy and ends,
// a crash leaves nothing that blocks the next start, and a collection held by another process says so.
// Everything lives in a private runtime folder and HOME.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

#include "app/platform/ShellIntegration.h"
#include "app/platform/SingleInstance.h"
#include "app/settings/TranslationTable.h"
#include "app/widgets/QvInputDialog.h"
#include "app/window/TMainForm.h"
#include "app/window/UiDocking.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/Workbench.h"
#include "store/ErrorCodes.h"
#include "store/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

// A shell with a tray, so a lock waits for the tray (or another start) to ask for the password.
class TrayShell final : public ShellIntegration {
public:
    void InstallShellHooks(QWidget*, const QString&) override {}
    void RemoveShellHooks() override {}
    void SetTrayIcon(TrayKind, const QString&) override {}
    bool HasTray() const override { return true; }
    bool IsAutoStartOn() const override { return false; }
    void SetAutoStart(bool) override {}
    void RegisterFileType() override {}
    void CreateUpdaterKey() override {}
    void CreateDesktopShortcut(const QString&) override {}
};

bool Accepts(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

// What a crash leaves: a socket file nobody listens on.
void LeaveDeadSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(static_cast<std::size_t>(name.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo(path).exists());
}

// A running copy as a second start meets it: it holds the lock and takes the connection on a thread of
// its own, then does what its case says with the request.
class StandInCopy {
public:
    enum class Then {
        NeverAnswers,      // a main thread stalled for longer than the start waits
        HangsUp,           // closes the connection unanswered, still running
        QuitsBeforeAnswer  // ends (its lock goes with it) before it answers
    };

    StandInCopy(const QString& lockPath, const QString& socketPath, Then then)
        : then_(then), socketPath_(QFile::encodeName(socketPath)) {
        lockFd_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        locked_ = lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray& name = socketPath_;
        listening_ = listenFd_ >= 0 && static_cast<std::size_t>(name.size()) < sizeof address.sun_path;
        if (listening_) {
            std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
            listening_ = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                         ::listen(listenFd_, 4) == 0;
        }
        stopFd_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { Serve(); });
    }

    ~StandInCopy() {
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        thread_.join();
        for (int fd : {listenFd_, stopFd_}) ::close(fd);
        if (lockFd_ >= 0) ::close(lockFd_);
        ::unlink(socketPath_.constData());
    }

    bool Ready() const { return locked_ && listening_ && stopFd_ >= 0; }
    // What the start asked, once it is read; empty when nothing came within the time.
    QByteArray Request(int timeoutMs = 5000) {
        return request_.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready ? request_.get()
                                                                                                    : QByteArray();
    }

private:
    // Waits for fd to be readable or for the test to stop the stand-in; true for fd.
    bool WaitFor(int fd) const {
        pollfd fds[] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        return (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0;
    }

    void Serve() {
        if (!Ready() || !WaitFor(listenFd_)) return;
        const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        QByteArray line;
        char byte = 0;
        while (!line.endsWith('\n') && WaitFor(connection) && ::read(connection, &byte, 1) == 1) line.append(byte);
        requestRead_.set_value(line);
        switch (then_) {
            case Then::NeverAnswers:
                WaitFor(stopFd_);
                break;
            case Then::HangsUp:
                break;
            case Then::QuitsBeforeAnswer:
                ::close(lockFd_);
                lockFd_ = -1;
                break;
        }
        ::close(connection);
    }

    Then then_;
    QByteArray socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int stopFd_ = -1;
    bool locked_ = false;
    bool listening_ = false;
    std::promise<QByteArray> requestRead_;
    std::future<QByteArray> request_ = requestRead_.get_future();
    std::thread thread_;
};

}  // namespace

Q_DECLARE_METATYPE(StandInCopy::Then)

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_;
    QString runtimeFolder_;

    // The real executable, with this suite's runtime folder and a HOME of its own.
    struct Start {
        QTemporaryDir home;
        QProcess process;
    };
    std::unique_ptr<Start> StartExecutable() {
        auto start = std::make_unique<Start>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder_);
        environment.insert("HOME", start->home.path());
        environment.insert("TMPDIR", start->home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        start->process.setProcessEnvironment(environment);
        start->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start->process.start(QStringLiteral(QUIVRA_EXECUTABLE), {});
        return start;
    }

    static bool Ended(Start& start, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (start.process.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(20);
        return start.process.state() == QProcess::NotRunning;
    }

    QString SocketPath() const { return SingleInstance(runtimeFolder_).SocketPath(); }

private slots:
    void initTestCase() {
        QVERIFY(runtime_.isValid());
        runtimeFolder_ = runtime_.path();
        QVERIFY(QFile::setPermissions(runtimeFolder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", runtimeFolder_.toUtf8());
    }

    void init() {
        ForgetEarlierRuns();
        QFile::remove(SocketPath());
    }

    void aSecondStartRollsTheRunningWindowOutAndEnds() {
        auto run = StartFirstRunAndOpen();
        SingleInstance instance;
        QCOMPARE(instance.Claim(), SingleInstance::Role::First);
        QCOMPARE(instance.SocketPath(), SocketPath());
        connect(&instance, &SingleInstance::showRequested, this, [&run] { run->ShowForAnotherStart(); });
        QVERIFY(instance.Listen());
        // Only this user reaches the socket.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(instance.SocketPath()).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & 077, 0u);

        // Docked at the top edge, slid away and closed to the tray.
        TMainForm* form = run->Form();
        UiDocking* docking = form->Docking();
        docking->SetScreenRect(QRect(0, 0, 1440, 900));
        form->TimerWelcome->stop();
        form->TimerRoll->stop();
        form->TimerMouseCapture->stop();
        form->move(300, -form->frameGeometry().height() + 3);
        docking->dockSide = kDockTop;
        docking->hidden = true;
        form->hide();

        QSignalSpy asked(&instance, &SingleInstance::showRequested);
        auto second = StartExecutable();
        QVERIFY(Ended(*second));
        QCOMPARE(second->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process.exitCode(), 0);
        QCOMPARE(asked.count(), 1);
        QVERIFY(form->isVisible());
        QTRY_VERIFY(!docking->hidden && !form->TimerRoll->isActive());
        QCOMPARE(form->frameGeometry().top(), 0);
        QVERIFY2(!QFileInfo(second->home.path() + "/Documents/quivra").exists(), "it opened nothing");
    }

    void aSecondStartAsksForThePasswordOfALockedCollection() {
        auto run = StartFirstRunAndOpen(std::make_unique<TrayShell>());
        TDataModuleUi* ui = run->Ui();
        SingleInstance instance;
        QCOMPARE(instance.Claim(), SingleInstance::Role::First);
        connect(&instance, &SingleInstance::showRequested, this, [&run] { run->ShowForAnotherStart(); });
        QVERIFY(instance.Listen());
        ui->LinksLock().LockDatabase();
        QVERIFY(ui->locked);
        QVERIFY(!run->Form()->isVisible());
        QVERIFY2(!ui->dialogOpen, "with a tray the lock waits to be asked");

        auto second = StartExecutable();
        QVERIFY(Ended(*second));
        QCOMPARE(second->process.exitCode(), 0);
        QVERIFY(WaitForInput(ui) != nullptr);
        QVERIFY(ui->dialogOpen);
        QVERIFY2(!run->Form()->isVisible(), "the collection stays hidden until the password");
    }

    void aCrashLeavesNothingThatBlocksTheNextStart() {
        LeaveDeadSocket(SocketPath());
        {
            QFile lock(SingleInstance(runtimeFolder_).LockPath());
            QVERIFY(lock.open(QIODevice::WriteOnly));  // left behind, held by nobody
        }
        SingleInstance instance(runtimeFolder_);
        QCOMPARE(instance.Claim(), SingleInstance::Role::First);
        QVERIFY(instance.Listen());
        QVERIFY(Accepts(instance.SocketPath()));
    }

    void aLockHeldWhereNoCopyListensLetsTheStartGoOn() {
        const QByteArray path = QFile::encodeName(SingleInstance(runtimeFolder_).LockPath());
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        SingleInstance instance(runtimeFolder_);
        QCOMPARE(instance.Claim(300), SingleInstance::Role::Alone);
        QVERIFY(!instance.Listen());
        ::close(fd);
    }

    void aCopyThatTookTheRequestNeverRunsBesideThisStart_data() {
        QTest::addColumn<StandInCopy::Then>("then");
        QTest::addColumn<int>("role");
        QTest::newRow("it never answers") << StandInCopy::Then::NeverAnswers << int(SingleInstance::Role::HandedOver);
        QTest::newRow("it hangs up unanswered") << StandInCopy::Then::HangsUp << int(SingleInstance::Role::HandedOver);
        QTest::newRow("it quits before it answers")
            << StandInCopy::Then::QuitsBeforeAnswer << int(SingleInstance::Role::First);
    }

    void aCopyThatTookTheRequestNeverRunsBesideThisStart() {
        QFETCH(StandInCopy::Then, then);
        QFETCH(int, role);
        SingleInstance instance(runtimeFolder_);
        StandInCopy copy(instance.LockPath(), instance.SocketPath(), then);
        QVERIFY(copy.Ready());
        // A short wait for the answer: the outcome is the same however long it is.
        QCOMPARE(int(instance.Claim(300)), role);
        QCOMPARE(copy.Request(), QByteArray("show\n"));
    }

    void aCopyStalledPastTheWaitShowsItselfOnceItTurnsAgain() {
        SingleInstance running(runtimeFolder_);
        QCOMPARE(running.Claim(), SingleInstance::Role::First);
        QVERIFY(running.Listen());
        QSignalSpy asked(&running, &SingleInstance::showRequested);
        // Its main thread is this one, held in the second start's wait: nothing answers meanwhile.
        QCOMPARE(SingleInstance(runtimeFolder_).Claim(300), SingleInstance::Role::HandedOver);
        QVERIFY(asked.isEmpty());
        QTRY_COMPARE(asked.count(), 1);
    }

    void twoStartsOfTheExecutableAndOneAfterACrash() {
        auto first = StartExecutable();
        QTRY_VERIFY_WITH_TIMEOUT(Accepts(SocketPath()), 20000);
        auto second = StartExecutable();
        QVERIFY(Ended(*second));
        QCOMPARE(second->process.exitCode(), 0);
        QCOMPARE(first->process.state(), QProcess::Running);
        first->process.terminate();  // the normal way out
        QVERIFY(Ended(*first));
        QCOMPARE(first->process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(SocketPath()));

        auto crashing = StartExecutable();
        QTRY_VERIFY_WITH_TIMEOUT(Accepts(SocketPath()), 20000);
        crashing->process.kill();
        QVERIFY(Ended(*crashing));
        QVERIFY2(QFileInfo::exists(SocketPath()), "the crash left its socket");
        auto next = StartExecutable();
        // It runs and takes the requests of later starts.
        QTRY_VERIFY_WITH_TIMEOUT(Accepts(SocketPath()), 20000);
        auto later = StartExecutable();
        QVERIFY(Ended(*later));
        QCOMPARE(later->process.exitCode(), 0);
        QCOMPARE(next->process.state(), QProcess::Running);
        next->process.terminate();
        QVERIFY(Ended(*next));
    }

    void aCollectionHeldByAnotherProcessSaysSoInTheChosenLanguage() {
        auto run = StartFirstRunAndOpen();
        const QString path = QDir(runtimeFolder_).filePath("held.qvdbx");
        TDataModuleDb holder;
        QVERIFY(holder.CreateDatabase(ToText(path)));
        QVERIFY(holder.OpenDatabase(ToText(path), Text()));  // holds the file under its exclusive lock

        run->Ui()->Databases().OpenDatabaseFile(path, QString());
        QString text;
        QVERIFY(LookupTranslation(QString::fromUtf16(kMsgDatabaseInUse), &text));
        QCOMPARE(run->Form()->LabelMessage->text(), text);
        QFile::remove(path);
    }
};

int main(int argc, char** argv) { return RunWorkbenchSuite<TestSingleInstance>(argc, argv); }

#include "test_single_instance.moc"
