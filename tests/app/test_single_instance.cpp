// A second start beside a running Quivra: the real executable hands over to the running copy (with the
// file it was given) and ends, whatever stands at the lock, the socket or the settings file; a crash
// leaves nothing that blocks the next start; a start that can do neither says so; and a collection held
// by another process says so. The copies meet in a folder of their own in the data folder, whatever the
// runtime folder; the starts of a test share the suite's HOME, or one the test makes for them.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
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
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

#include "app/platform/SingleInstance.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/TranslationTable.h"
#include "app/widgets/QvInputDialog.h"
#include "app/window/TMainForm.h"
#include "app/window/UiDocking.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/Workbench.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "tests/app/TrayShell.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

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
    QByteArray Request(int timeoutMs = 30000) {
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

// What a test leaves at a meeting point before the first start.
enum class Obstacle { Folder, Link, Fifo, OtherUsersFile };

constexpr uid_t kOtherUser = 65534;

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void PutInTheWay(const QString& path, Obstacle obstacle) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray name = QFile::encodeName(path);
    switch (obstacle) {
        case Obstacle::Folder:
            QVERIFY(QDir().mkdir(path));
            WriteFile(path + "/kept", "mine");
            break;
        case Obstacle::Link:
            WriteFile(path + ".target", "elsewhere");
            QVERIFY(QFile::link(path + ".target", path));
            break;
        case Obstacle::Fifo:
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
            break;
        case Obstacle::OtherUsersFile:
            WriteFile(path, "theirs");
            QCOMPARE(::chown(name.constData(), kOtherUser, kOtherUser), 0);
            QCOMPARE(::chmod(name.constData(), 0644), 0);
            break;
    }
}

// The obstacle as it was put there, found at kept.
void CheckKept(const QString& kept, const QString& placedAt, Obstacle obstacle) {
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(kept).constData(), &info), 0);
    switch (obstacle) {
        case Obstacle::Folder:
            QVERIFY(S_ISDIR(info.st_mode));
            QCOMPARE(ReadBytes(kept + "/kept"), QByteArray("mine"));
            break;
        case Obstacle::Link:
            QVERIFY(S_ISLNK(info.st_mode));
            QCOMPARE(QFileInfo(kept).symLinkTarget(), placedAt + ".target");
            QCOMPARE(ReadBytes(placedAt + ".target"), QByteArray("elsewhere"));
            break;
        case Obstacle::Fifo:
            QVERIFY(S_ISFIFO(info.st_mode));
            break;
        case Obstacle::OtherUsersFile:
            QVERIFY(S_ISREG(info.st_mode));
            QCOMPARE(info.st_uid, kOtherUser);
            QCOMPARE(ReadBytes(kept), QByteArray("theirs"));
            break;
    }
}

// The names of everything beside path whose name starts with path's and goes on.
QStringList NamesBeside(const QString& path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + ".in-the-way-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

// Whether the suite can leave files of another user that exists here.
bool CanLeaveOtherUsersFiles() { return ::geteuid() == 0 && ::getpwuid(kOtherUser) != nullptr; }

QString UserNameOf(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// Whether bind takes path: the system's limit holds its final NUL.
bool FitsSocket(const QString& path) {
    return QFile::encodeName(path).size() < static_cast<qsizetype>(sizeof(sockaddr_un{}.sun_path));
}

QString DeepPath(const QString& under) {
    QString path = under;
    for (const char letter : {'a', 'b', 'c'}) path += "/" + QString(40, QLatin1Char(letter));
    return path;
}

// Where a start meets its running copy, whatever the environment: a folder of its own in the data folder
// of home.
QString OwnFolderIn(const QString& home) { return home + "/Documents/quivra/.run"; }

// A connection as a later start makes it, through the folder: the socket's own path may be too long to
// name.
bool AcceptsIn(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool accepted = Accepts(QStringLiteral("/proc/self/fd/%1/quivra.socket").arg(fd));
    ::close(fd);
    return accepted;
}

struct Look {
    uid_t owner = 0;
    mode_t mode = 0;
    QStringList entries;
    bool operator==(const Look& other) const {
        return owner == other.owner && mode == other.mode && entries == other.entries;
    }
};

Look LookAt(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return {info.st_uid, info.st_mode,
            QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)};
}

// The toolkit's own fallback without a runtime folder, $TMPDIR/runtime-<user>, taken first: by another
// user where the suite can leave one's folder, else by a file of this user's. Neither can serve.
void TakeToolkitFallback(const QString& tmp, uid_t forUser) {
    const QString path = tmp + "/runtime-" + UserNameOf(forUser);
    const QByteArray name = QFile::encodeName(path);
    if (CanLeaveOtherUsersFiles()) {
        QVERIFY(QDir().mkdir(path));
        QCOMPARE(::chmod(name.constData(), 0700), 0);
        const uid_t other = forUser == kOtherUser ? 0 : kOtherUser;
        QCOMPARE(::chown(name.constData(), other, other), 0);
    } else {
        WriteFile(path, "taken");
    }
}

// Whether another user may search folder and every folder above it.
bool OthersCanSearch(const QString& folder) {
    for (QString at = QFileInfo(folder).absoluteFilePath();; at = QFileInfo(at).absolutePath()) {
        struct stat info {};
        if (::stat(QFile::encodeName(at).constData(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
        if (QFileInfo(at).isRoot()) return true;
    }
}

// Folders of the suite's own above path that another user may not search: opened to search while the
// object lives, as an unprivileged start must reach the folders of its test.
class SearchableAbove {
public:
    explicit SearchableAbove(const QString& path) {
        const QString top = QDir::homePath();
        for (QString above = QFileInfo(path).absolutePath(); above.startsWith(top);
             above = QFileInfo(above).absolutePath()) {
            struct stat info {};
            const QByteArray name = QFile::encodeName(above);
            if (::stat(name.constData(), &info) == 0 && (info.st_mode & S_IXOTH) == 0 &&
                ::chmod(name.constData(), (info.st_mode & 07777) | S_IXOTH) == 0)
                opened_.append({name, info.st_mode & 07777});
            if (above == top) break;
        }
    }
    ~SearchableAbove() {
        for (const auto& [name, mode] : opened_) ::chmod(name.constData(), mode);
    }

private:
    QList<QPair<QByteArray, mode_t>> opened_;
};

}  // namespace

Q_DECLARE_METATYPE(StandInCopy::Then)
Q_DECLARE_METATYPE(Obstacle)

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_;
    QString runtimeFolder_;

    // The real executable, with this suite's runtime folder and HOME (its data folder is the in-process
    // run's) and a temporary folder of its own.
    struct Start {
        QTemporaryDir tmp;
        QProcess process;
        static QString Ini() { return IniFilePath(); }
    };
    // Its standard error is kept for the test; what it writes to standard output goes to the log.
    void Launch(Start& start, const QStringList& arguments = {}, const QString& workingFolder = QString()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder_);
        environment.insert("HOME", QDir::homePath());
        environment.insert("TMPDIR", start.tmp.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        start.process.setProcessEnvironment(environment);
        start.process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        if (!workingFolder.isEmpty()) start.process.setWorkingDirectory(workingFolder);
        start.process.start(QStringLiteral(QUIVRA_EXECUTABLE), arguments);
    }
    // The real executable (or program, a copy of it) in an environment the test gives it, its standard
    // error kept.
    static void LaunchIn(Start& start, const QProcessEnvironment& environment,
                         const QString& program = QStringLiteral(QUIVRA_EXECUTABLE)) {
        start.process.setProcessEnvironment(environment);
        start.process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        start.process.start(program);
    }
    // A copy of the executable in folder, for a start as another user: the checkout it was built in may
    // lie in a folder nobody else may enter (a home or a mktemp -d folder is 0700).
    static QString ExecutableIn(const QString& folder) {
        const QString copy = QDir(folder).filePath("quivra");
        if (!QFile::copy(QStringLiteral(QUIVRA_EXECUTABLE), copy) ||
            ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
            return QString();
        return copy;
    }
    static QProcessEnvironment EnvironmentOf(const QString& home, const QString& runtime) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (runtime.isEmpty())
            environment.remove("XDG_RUNTIME_DIR");
        else
            environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("HOME", home);
        environment.insert("TMPDIR", home + "/tmp");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }
    std::unique_ptr<Start> StartExecutable(const QStringList& arguments = {},
                                           const QString& workingFolder = QString()) {
        auto start = std::make_unique<Start>();
        Launch(*start, arguments, workingFolder);
        return start;
    }

    // However loaded the machine, a start that works listens well within this; a failing one ends the test.
    static constexpr int kStartMs = 20000;

    static bool Listens() {
        return QTest::qWaitFor([] { return AcceptsIn(OwnFolder()); }, kStartMs);
    }

    // The in-process run becomes the running copy, as main() makes it one.
    void TakeRequestsFor(SingleInstance& instance, Workbench& run) {
        QCOMPARE(instance.Claim(), SingleInstance::Role::First);
        connect(&instance, &SingleInstance::showRequested, this,
                [&run](const QString& file) { run.ShowForAnotherStart(file); });
        QVERIFY(instance.Listen());
    }

    static bool Ended(Start& start, int timeoutMs = kStartMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (start.process.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(20);
        return start.process.state() == QProcess::NotRunning;
    }

    // Two starts, the second in the environment `later` (the first's when empty): the first listens in
    // `own`, the second hands over to it and ends, the first ends when asked; `own` is then a 0700 folder
    // of the user's.
    static void TwoStartsMeetIn(const QString& own, const QProcessEnvironment& environment,
                                const QProcessEnvironment& later = QProcessEnvironment()) {
        Start first;
        LaunchIn(first, environment);
        const bool listens =
            QTest::qWaitFor([&] { return AcceptsIn(own) || first.process.state() == QProcess::NotRunning; }, kStartMs);
        QVERIFY2(listens && first.process.state() == QProcess::Running,
                 qPrintable("the first start listens in " + own + ": " + first.process.readAllStandardError()));
        Start second;
        LaunchIn(second, later.isEmpty() ? environment : later);
        QVERIFY2(Ended(second), "the second start hands over and ends");
        QVERIFY2(second.process.exitCode() == 0, second.process.readAllStandardError().constData());
        QCOMPARE(first.process.state(), QProcess::Running);
        first.process.terminate();
        QVERIFY(Ended(first));
        QCOMPARE(first.process.exitCode(), 0);

        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(own).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    QString SocketPath() const { return SingleInstance(runtimeFolder_).SocketPath(); }
    // Where the starts of the suite's HOME meet.
    static QString OwnFolder() { return OwnFolderIn(QDir::homePath()); }

private slots:
    void initTestCase() {
        QVERIFY(runtime_.isValid());
        runtimeFolder_ = runtime_.path();
        QVERIFY(QFile::setPermissions(runtimeFolder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", runtimeFolder_.toUtf8());
    }

    void init() {
        ForgetEarlierRuns();
        // What an earlier test left or moved aside in the runtime folder.
        QDir runtime(runtimeFolder_);
        for (const QFileInfo& entry :
             runtime.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }

    void aSecondStartRollsTheRunningWindowOutAndEnds() {
        auto run = StartFirstRunAndOpen();
        SingleInstance instance(MeetingFolder::ForUser(DataFolder()));
        QCOMPARE(instance.Claim(), SingleInstance::Role::First);
        QCOMPARE(instance.SocketPath(), OwnFolder() + "/quivra.socket");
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
        const Look dataBefore = LookAt(DataFolder());
        const QByteArray settingsBefore = ReadBytes(IniFilePath());
        auto second = StartExecutable();
        QVERIFY(Ended(*second));
        QCOMPARE(second->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process.exitCode(), 0);
        QCOMPARE(asked.count(), 1);
        QVERIFY(form->isVisible());
        QTRY_VERIFY(!docking->hidden && !form->TimerRoll->isActive());
        QCOMPARE(form->frameGeometry().top(), 0);
        QVERIFY2(LookAt(DataFolder()) == dataBefore && ReadBytes(IniFilePath()) == settingsBefore,
                 "it opened and wrote nothing");
    }

    void aSecondStartAsksForThePasswordOfALockedCollection() {
        auto run = StartFirstRunAndOpen(std::make_unique<TrayShell>());
        TDataModuleUi* ui = run->Ui();
        SingleInstance instance(MeetingFolder::ForUser(DataFolder()));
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

    // A copy that holds the lock but takes no request: this start must not run beside it.
    void aLockHeldWhereNoCopyListensBlocksTheStart() {
        SingleInstance instance(MeetingFolder::ForUser(DataFolder()));
        const QByteArray path = QFile::encodeName(instance.LockPath());
        QCOMPARE(QFileInfo(instance.LockPath()).absolutePath(), OwnFolder());
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(instance.Claim(300), SingleInstance::Role::Blocked);
        QCOMPARE(instance.LastProblem(), SingleInstance::Problem::NoAnswer);
        QVERIFY(!instance.Listen());

        // The executable says so and ends.
        auto start = StartExecutable();
        QVERIFY(Ended(*start));
        ::close(fd);
        QCOMPARE(start->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(start->process.exitCode(), 1);
        QString text;
        QVERIFY(LookupTranslationIn("en", "msgRunningCopyNoAnswer", &text));
        const QString said = QString::fromLocal8Bit(start->process.readAllStandardError());
        QVERIFY2(said.contains(text), qPrintable(said));
    }

    // Nothing can be made where the lock would be: the start is blocked and says where and why.
    void aLockThatCannotBeMadeBlocksTheStart() {
        const QString file = QDir(runtimeFolder_).filePath("a file");
        WriteFile(file, "x");
        SingleInstance instance(file + "/run");
        QCOMPARE(instance.Claim(300), SingleInstance::Role::Blocked);
        QCOMPARE(instance.LastProblem(), SingleInstance::Problem::NotMade);
        QCOMPARE(instance.ProblemPath(), file + "/run");
        QCOMPARE(instance.ProblemDetail(), qt_error_string(ENOTDIR));
        QVERIFY(!instance.Listen());
    }

    // A folder, a link, a FIFO or another user's file at the lock, the socket or the settings file: the
    // first start still listens at once, a second hands over to it, and what stood there is kept (moved
    // aside from the lock and the socket, left untouched and unread at the settings file).
    void oneCopyRunsWhateverStandsAtAMeetingPoint_data() {
        QTest::addColumn<QString>("point");
        QTest::addColumn<Obstacle>("obstacle");
        const QList<QPair<const char*, Obstacle>> obstacles = {{"a folder", Obstacle::Folder},
                                                               {"a link", Obstacle::Link},
                                                               {"a FIFO", Obstacle::Fifo},
                                                               {"another user's file", Obstacle::OtherUsersFile}};
        for (const char* point : {"lock", "socket", "settings"}) {
            for (const auto& [name, obstacle] : obstacles)
                QTest::addRow("%s at the %s", name, point) << QString::fromLatin1(point) << obstacle;
        }
    }

    void oneCopyRunsWhateverStandsAtAMeetingPoint() {
        QFETCH(QString, point);
        QFETCH(Obstacle, obstacle);
        if (obstacle == Obstacle::OtherUsersFile && ::geteuid() != 0) QSKIP("only root can leave another user's file");
        auto first = std::make_unique<Start>();
        const SingleInstance names(MeetingFolder::ForUser(DataFolder()));
        const QString path = point == "lock" ? names.LockPath() : point == "socket" ? names.SocketPath() : first->Ini();
        PutInTheWay(path, obstacle);
        if (QTest::currentTestFailed()) return;

        Launch(*first);
        QVERIFY2(Listens(), "the first start listens");
        auto second = StartExecutable();
        QVERIFY2(Ended(*second), "the second start ends");
        QCOMPARE(second->process.exitCode(), 0);
        QCOMPARE(first->process.state(), QProcess::Running);
        first->process.terminate();
        QVERIFY(Ended(*first));
        QCOMPARE(first->process.exitCode(), 0);

        if (point == "settings") {
            CheckKept(path, path, obstacle);
        } else {
            const QStringList aside = NamesBeside(path);
            QCOMPARE(aside.size(), 1);
            CheckKept(QFileInfo(path).dir().filePath(aside.first()), path, obstacle);
        }
    }

    // What XDG_RUNTIME_DIR names, and whether the home is so deep that no socket path in its data folder
    // fits the system. In every case the toolkit's own fallback, $TMPDIR/runtime-<user>, was taken first.
    void oneCopyRunsWhereverTheRuntimeFolderFails_data() {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("deepHome");
        QTest::newRow("unset") << "unset" << false;
        QTest::newRow("unset, a home too deep for a socket") << "unset" << true;
        QTest::newRow("another user's folder") << "theirs" << false;
        QTest::newRow("a folder others can read") << "readable" << false;
        QTest::newRow("a folder too deep for a socket") << "deep" << false;
    }

    // The copies meet in a folder only the user reaches inside the data folder: the first start listens
    // there at once, a second in the same environment hands over and ends, and the runtime folder that
    // could not serve is left as it was.
    void oneCopyRunsWhereverTheRuntimeFolderFails() {
        QFETCH(QString, runtime);
        QFETCH(bool, deepHome);
        if (runtime == "theirs" && !CanLeaveOtherUsersFiles()) QSKIP("only root can leave another user's folder");
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString home = deepHome ? DeepPath(base.path()) : base.filePath("home");
        QVERIFY(QDir().mkpath(home + "/tmp"));
        TakeToolkitFallback(home + "/tmp", ::geteuid());
        if (QTest::currentTestFailed()) return;
        const QString fallback = home + "/tmp/runtime-" + UserNameOf(::geteuid());
        const Look fallbackBefore = LookAt(fallback);
        QString folder;
        if (runtime != "unset") {
            folder = runtime == "deep" ? DeepPath(base.filePath("runtime")) : base.filePath("runtime");
            QVERIFY(QDir().mkpath(folder));
            const QByteArray name = QFile::encodeName(folder);
            QCOMPARE(::chmod(name.constData(), runtime == "readable" ? 0755 : 0700), 0);
            if (runtime == "theirs") QCOMPARE(::chown(name.constData(), kOtherUser, kOtherUser), 0);
        }
        const Look folderBefore = LookAt(folder);
        const QProcessEnvironment environment = EnvironmentOf(home, folder);
        const QString own = OwnFolderIn(home);
        QVERIFY2(FitsSocket(own + "/quivra.socket") != deepHome, qPrintable(own));
        if (runtime == "deep") QVERIFY(!FitsSocket(folder + "/quivra.socket"));

        TwoStartsMeetIn(own, environment);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(LookAt(folder) == folderBefore, "the runtime folder that could not serve is left as it was");
        QVERIFY2(LookAt(fallback) == fallbackBefore, "the toolkit's fallback is left as it was");
    }

    // A desktop start (a runtime folder of its own) and a start without one (a login over ssh, su, cron)
    // of the same data folder, in either order: they meet in the data folder, and one copy runs.
    void oneCopyRunsPerDataFolderWhateverTheEnvironment_data() {
        QTest::addColumn<bool>("desktopFirst");
        QTest::newRow("the desktop's start first") << true;
        QTest::newRow("the start without a runtime folder first") << false;
    }

    void oneCopyRunsPerDataFolderWhateverTheEnvironment() {
        QFETCH(bool, desktopFirst);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString home = base.filePath("home");
        QVERIFY(QDir().mkpath(home + "/tmp"));
        const QString runtime = base.filePath("runtime");
        QVERIFY(QDir().mkdir(runtime));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        const QProcessEnvironment desktop = EnvironmentOf(home, runtime);
        const QProcessEnvironment login = EnvironmentOf(home, QString());
        const Look runtimeBefore = LookAt(runtime);

        TwoStartsMeetIn(OwnFolderIn(home), desktopFirst ? desktop : login, desktopFirst ? login : desktop);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(LookAt(runtime) == runtimeBefore, "nothing is left in the runtime folder");
    }

    // A start that finds no place to meet says what it found where, and ends: a documents folder that is a
    // file, or, for an ordinary user, a folder of another user where its own should be, in a data folder
    // it cannot write.
    void aStartThatCannotMeetSaysWhatItFoundWhere_data() {
        QTest::addColumn<QString>("found");
        QTest::newRow("the documents folder is a file") << "file";
        QTest::newRow("another user's folder where its own should be") << "theirs";
    }

    void aStartThatCannotMeetSaysWhatItFoundWhere() {
        QFETCH(QString, found);
        const bool unprivileged = found == "theirs";
        if (unprivileged && !CanLeaveOtherUsersFiles()) QSKIP("only root can leave another user's folder");
        // The other user must reach the test's folder: the suite's own folders above it are opened for it
        // below, and where one above the suite's HOME is closed (a TMPDIR of 0700), /tmp serves instead.
        const bool closedAbove = !OthersCanSearch(QFileInfo(QDir::homePath()).absolutePath());
        QTemporaryDir base((unprivileged && closedAbove ? QStringLiteral("/tmp") : QDir::tempPath()) +
                           "/quivra-meet-XXXXXX");
        QVERIFY(base.isValid());
        const QString home = base.filePath("home");
        QVERIFY(QDir().mkpath(home + "/tmp"));
        TakeToolkitFallback(home + "/tmp", unprivileged ? kOtherUser : ::geteuid());
        if (QTest::currentTestFailed()) return;
        const QString own = OwnFolderIn(home);
        QString key;
        QString what;
        if (found == "file") {
            WriteFile(home + "/Documents", "not a folder");
            key = "msgMeetingFolderNotMade";
            what = qt_error_string(ENOTDIR);
        } else {
            QVERIFY(QDir().mkpath(own));
            QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0700), 0);
            for (const QString& folder : {base.path(), home, home + "/Documents", home + "/Documents/quivra"})
                QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            key = "msgMeetingFolderNotPrivate";
            what = "drwx------ " + UserNameOf(0);
        }
        const Look before = LookAt(found == "file" ? home + "/Documents" : own);
        const SearchableAbove reachable(base.path());

        Start start;
        QString program = QStringLiteral(QUIVRA_EXECUTABLE);
        if (unprivileged) {
            program = ExecutableIn(base.path());
            QVERIFY2(!program.isEmpty(), qPrintable(base.path()));
            start.process.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                    ::_exit(125);
            });
        }
        LaunchIn(start, EnvironmentOf(home, QString()), program);
        QVERIFY(Ended(start));
        QVERIFY2(start.process.error() != QProcess::FailedToStart, qPrintable(program + " did not start"));
        const QString said = QString::fromLocal8Bit(start.process.readAllStandardError());
        QCOMPARE(start.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(start.process.exitCode() == 1, qPrintable(said));
        // Its own line, beside whatever the toolkit says.
        const QStringList lines = said.split('\n').filter(QRegularExpression("^quivra: "));
        QVERIFY2(lines.size() == 1, qPrintable(said));
        QVERIFY2(!lines.first().contains("XDG_RUNTIME_DIR"), qPrintable(lines.first()));
        QString text;
        QVERIFY2(LookupTranslationIn("en", key, &text), qPrintable(key));
        QCOMPARE(lines.first(), "quivra: " + text.arg(own, what));
        QVERIFY2(LookAt(found == "file" ? home + "/Documents" : own) == before, "what it found is left as it was");
    }

    // Without a runtime folder, whatever stands where the folder of its own belongs is moved aside and kept,
    // and the copies meet in a new one.
    void whateverStandsAtItsOwnFolderIsMovedAside_data() {
        QTest::addColumn<Obstacle>("obstacle");
        QTest::newRow("a folder others can read") << Obstacle::Folder;
        QTest::newRow("a link") << Obstacle::Link;
        QTest::newRow("a FIFO") << Obstacle::Fifo;
        QTest::newRow("another user's file") << Obstacle::OtherUsersFile;
    }

    void whateverStandsAtItsOwnFolderIsMovedAside() {
        QFETCH(Obstacle, obstacle);
        if (obstacle == Obstacle::OtherUsersFile && ::geteuid() != 0) QSKIP("only root can leave another user's file");
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString home = base.filePath("home");
        QVERIFY(QDir().mkpath(home + "/tmp"));
        TakeToolkitFallback(home + "/tmp", ::geteuid());
        const QString own = OwnFolderIn(home);
        PutInTheWay(own, obstacle);
        if (obstacle == Obstacle::Folder) QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0755), 0);
        if (QTest::currentTestFailed()) return;
        const QProcessEnvironment environment = EnvironmentOf(home, QString());

        TwoStartsMeetIn(own, environment);
        if (QTest::currentTestFailed()) return;
        const QStringList aside = NamesBeside(own);
        QCOMPARE(aside.size(), 1);
        CheckKept(QFileInfo(own).dir().filePath(aside.first()), own, obstacle);
    }

    // Two starts at once in a home that has no data folder yet: both make and check the same folder, one
    // runs and the other hands over to it.
    void twoStartsAtOnceWithoutARuntimeFolderLeaveOneRunning() {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString home = base.filePath("home");
        QVERIFY(QDir().mkpath(home + "/tmp"));
        TakeToolkitFallback(home + "/tmp", ::geteuid());
        if (QTest::currentTestFailed()) return;
        const QProcessEnvironment environment = EnvironmentOf(home, QString());
        Start one;
        Start other;
        LaunchIn(one, environment);
        LaunchIn(other, environment);
        const auto ended = [](Start& start) { return start.process.state() == QProcess::NotRunning; };
        QVERIFY2(QTest::qWaitFor([&] { return ended(one) || ended(other); }, kStartMs), "one of them hands over");
        Start& handedOver = ended(one) ? one : other;
        Start& running = ended(one) ? other : one;
        QVERIFY2(handedOver.process.exitCode() == 0, handedOver.process.readAllStandardError().constData());
        QVERIFY2(QTest::qWaitFor([&] { return AcceptsIn(OwnFolderIn(home)); }, kStartMs), "the other listens");
        QCOMPARE(running.process.state(), QProcess::Running);
        running.process.terminate();
        QVERIFY(Ended(running));
        QCOMPARE(running.process.exitCode(), 0);
    }

    // What a request may carry: "show" alone (older starts send that), or "open" and one absolute UTF-8
    // path without line breaks, at most 4 096 bytes. Anything else is dropped unanswered.
    void requestsAreSmallAndBounded_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("file");
        const QByteArray longest = "/" + QByteArray(SingleInstance::kLongestPath - 1, 'a');
        QTest::newRow("show, as older starts ask") << QByteArray("show\n") << true << QString();
        QTest::newRow("an absolute path")
            << QByteArray("open /x/my notes.qvdbx \n") << true << QString("/x/my notes.qvdbx ");
        QTest::newRow("a UTF-8 path") << QByteArray("open /x/\xe7\xac\x94\xe8\xae\xb0.qvdbx\n") << true
                                      << QString::fromUtf8("/x/笔记.qvdbx");
        QTest::newRow("the longest path") << "open " + longest + "\n" << true << QString::fromLatin1(longest);
        QTest::newRow("one byte longer") << "open " + longest + "a\n" << false << QString();
        QTest::newRow("a relative path") << QByteArray("open notes.qvdbx\n") << false << QString();
        QTest::newRow("no path") << QByteArray("open \n") << false << QString();
        QTest::newRow("not UTF-8") << QByteArray("open /x/\xff.qvdbx\n") << false << QString();
        QTest::newRow("a carriage return in it") << QByteArray("open /x/a\rb\n") << false << QString();
        QTest::newRow("another word") << QByteArray("quit\n") << false << QString();
    }

    void requestsAreSmallAndBounded() {
        QFETCH(QByteArray, sent);
        QFETCH(bool, taken);
        QFETCH(QString, file);
        SingleInstance running(runtimeFolder_);
        QCOMPARE(running.Claim(), SingleInstance::Role::First);
        QVERIFY(running.Listen());
        QSignalSpy asked(&running, &SingleInstance::showRequested);
        QLocalSocket client;
        client.connectToServer(running.SocketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write(sent);
        QByteArray answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer += client.readAll();
                return client.state() == QLocalSocket::UnconnectedState;
            },
            5000));
        answer += client.readAll();
        if (taken) {
            QCOMPARE(answer, QByteArray("ok\n"));
            QCOMPARE(asked.count(), 1);
            QCOMPARE(asked.first().first().toString(), file);
        } else {
            QVERIFY(answer.isEmpty());
            QVERIFY(asked.isEmpty());
        }
    }

    // The file the shell hands a second start (named from the folder it was opened in) opens in the
    // running copy; a locked one asks for its password first.
    void aSecondStartHandsItsFileToTheRunningCopy_data() {
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<bool>("locked");
        QTest::newRow("open") << false << false;
        QTest::newRow("locked: the password first") << false << true;
        QTest::newRow("on the welcome page: once it is left") << true << false;
    }

    void aSecondStartHandsItsFileToTheRunningCopy() {
        QFETCH(bool, welcome);
        QFETCH(bool, locked);
        auto run =
            welcome ? StartRun(std::make_unique<TrayShell>()) : StartFirstRunAndOpen(std::make_unique<TrayShell>());
        TDataModuleUi* ui = run->Ui();
        const QString before = ui->uiState.path;
        SingleInstance instance(MeetingFolder::ForUser(DataFolder()));
        TakeRequestsFor(instance, *run);
        if (QTest::currentTestFailed()) return;
        QTemporaryDir folder;
        const QString other = folder.filePath("other.qvdbx");
        QVERIFY(TDataModuleDb().CreateDatabase(ToText(other)));
        if (locked) {
            ui->LinksLock().LockDatabase();
            QVERIFY(ui->locked);
        }

        auto second = StartExecutable({"other.qvdbx"}, folder.path());
        QVERIFY(Ended(*second));
        QCOMPARE(second->process.exitCode(), 0);
        if (locked) {
            QvInputDialog* unlock = WaitForInput(ui);
            QVERIFY(unlock);
            QCOMPARE(ui->uiState.path, before);
            QVERIFY2(!run->Form()->isVisible(), "nothing is shown before the password");
            unlock->Answer({""}, true);
        }
        if (welcome) {
            QVERIFY(QTest::qWaitFor([&] { return run->Form()->isVisible(); }));
            QVERIFY2(!run->Db()->IsOpened(), "the welcome page stays until it is left");
            QTest::mouseClick(run->Form()->ButtonStart, Qt::LeftButton);
        }
        QTRY_COMPARE(QFileInfo(ui->uiState.path).canonicalFilePath(), QFileInfo(other).canonicalFilePath());
        QVERIFY(run->Db()->IsOpened());
        QVERIFY(!ui->locked);
        QVERIFY(run->Form()->isVisible());
        QCOMPARE(SettingsFile().ReadRecentFiles().value(0), ui->uiState.path);
    }

    // A second start whose name opens nothing leaves the collection open and the question the user is
    // answering open: a name that is no readable regular file is refused with a message, the open
    // collection's own file (under its name or a link's) is only shown.
    void aSecondStartThatOpensNothingLeavesTheOpenQuestion_data() {
        QTest::addColumn<QString>("named");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("the open collection") << "own";
        QTest::newRow("a link to it") << "link";
    }

    void aSecondStartThatOpensNothingLeavesTheOpenQuestion() {
        QFETCH(QString, named);
        auto run = StartFirstRunAndOpen();
        TDataModuleUi* ui = run->Ui();
        const QString before = ui->uiState.path;
        SingleInstance instance(MeetingFolder::ForUser(DataFolder()));
        TakeRequestsFor(instance, *run);
        if (QTest::currentTestFailed()) return;
        QSignalSpy handed(&instance, &SingleInstance::showRequested);
        QTemporaryDir folder;
        const bool refused = named == "fifo" || named == "folder";
        QString path = before;
        if (named == "link") {
            path = folder.filePath("link.qvdbx");
            QVERIFY(QFile::link(before, path));
        } else if (refused) {
            path = folder.filePath("named.qvdbx");
            PutInTheWay(path, named == "fifo" ? Obstacle::Fifo : Obstacle::Folder);
        }
        ui->Databases().ActionModifyDatabasePasswordExecute();
        QPointer<QvInputDialog> change = WaitForInput(ui);
        QVERIFY(change);

        auto second = StartExecutable({path});
        QVERIFY(Ended(*second));
        QCOMPARE(second->process.exitCode(), 0);
        QCOMPARE(handed.count(), 1);  // emitted before the answer was written
        if (refused) {
            QString text;
            QVERIFY(LookupTranslation("msgNotAReadableFile", &text));
            QTRY_COMPARE(run->Form()->LabelMessage->text(), text.arg(path));
        }
        QVERIFY2(change && change->isVisible(), "the question is still open");
        QVERIFY(ui->dialogOpen);
        QCOMPARE(ui->uiState.path, before);
        QVERIFY(run->Db()->IsOpened());
        TypeAndAccept(change, {QString(), "n3w", "n3w"});
        QCOMPARE(run->Form()->LabelMessage->text(), run->Ui()->TranslateOrKey("ok"));
    }

    // quivra file.qvdbx on a start of its own opens that file, not the last collection, and the way out
    // writes it down as the one opened last.
    void aStartOfItsOwnOpensTheFileItWasGiven() {
        auto start = std::make_unique<Start>();
        const QString ini = start->Ini();
        QvUiState state;
        state.firstRun = 0;  // a later run: the welcome page was left before
        QVERIFY(SettingsFile(ini).LoadSaveUiState(state, false));
        const QString other = start->tmp.filePath("other.qvdbx");
        QVERIFY(TDataModuleDb().CreateDatabase(ToText(other)));

        Launch(*start, {other});
        QVERIFY2(QTest::qWaitFor([&] { return SettingsFile(ini).ReadRecentFiles().value(0) == other; }, kStartMs),
                 qPrintable(SettingsFile(ini).ReadRecentFiles().join(", ")));
        start->process.terminate();
        QVERIFY(Ended(*start));
        QCOMPARE(start->process.exitCode(), 0);
        QVERIFY(SettingsFile(ini).LoadSaveUiState(state, true));
        QCOMPARE(state.path, other);
        QCOMPARE(SettingsFile(ini).ReadRecentFiles(), QStringList{other});
    }

    // In the workbench: a first run opens the file once its welcome page is left, a later run instead
    // of the last collection; one that cannot be read is refused, and the last collection opens.
    void theStartFileTakesThePlaceOfTheLastCollection_data() {
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("readable");
        QTest::newRow("first run") << true << true;
        QTest::newRow("later run") << false << true;
        QTest::newRow("later run, a FIFO") << false << false;
    }

    void theStartFileTakesThePlaceOfTheLastCollection() {
        QFETCH(bool, firstRun);
        QFETCH(bool, readable);
        QTemporaryDir folder;
        const QString last = folder.filePath("last.qvdbx");
        QVERIFY(TDataModuleDb().CreateDatabase(ToText(last)));
        if (!firstRun) {
            QvUiState state;
            state.firstRun = 0;
            state.path = last;
            QVERIFY(SettingsFile().LoadSaveUiState(state, false));
        }
        const QString given = folder.filePath("given.qvdbx");
        if (readable)
            QVERIFY(TDataModuleDb().CreateDatabase(ToText(given)));
        else
            PutInTheWay(given, Obstacle::Fifo);

        auto run = StartRun(nullptr, given);
        TDataModuleUi* ui = run->Ui();
        if (firstRun) {
            QVERIFY2(!run->Db()->IsOpened(), "the welcome page comes first");
            QTest::mouseClick(run->Form()->ButtonStart, Qt::LeftButton);
        }
        QVERIFY(run->Db()->IsOpened());
        QCOMPARE(ui->uiState.path, readable ? given : last);
        QCOMPARE(SettingsFile().ReadRecentFiles(), QStringList{ui->uiState.path});
        if (!readable) {
            QString text;
            QVERIFY(LookupTranslation("msgNotAReadableFile", &text));
            QCOMPARE(run->Form()->LabelMessage->text(), text.arg(given));
        }
    }

    // waitMs: how long the start waits for the answer. A copy that never answers is waited for in full, so
    // briefly; a copy that hangs up ends the wait at once, but only once its thread has run, which a loaded
    // machine may hold back for a good while: the start must still be waiting by then.
    void aCopyThatTookTheRequestNeverRunsBesideThisStart_data() {
        QTest::addColumn<StandInCopy::Then>("then");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("it never answers") << StandInCopy::Then::NeverAnswers << int(SingleInstance::Role::HandedOver)
                                          << 300;
        QTest::newRow("it hangs up unanswered")
            << StandInCopy::Then::HangsUp << int(SingleInstance::Role::HandedOver) << kStartMs;
        QTest::newRow("it quits before it answers")
            << StandInCopy::Then::QuitsBeforeAnswer << int(SingleInstance::Role::First) << kStartMs;
    }

    void aCopyThatTookTheRequestNeverRunsBesideThisStart() {
        QFETCH(StandInCopy::Then, then);
        QFETCH(int, role);
        QFETCH(int, waitMs);
        SingleInstance instance(runtimeFolder_);
        StandInCopy copy(instance.LockPath(), instance.SocketPath(), then);
        QVERIFY(copy.Ready());
        QCOMPARE(int(instance.Claim(waitMs)), role);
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
        const QString socket = OwnFolder() + "/quivra.socket";
        auto first = StartExecutable();
        QVERIFY(Listens());
        auto second = StartExecutable();
        QVERIFY(Ended(*second));
        QCOMPARE(second->process.exitCode(), 0);
        QCOMPARE(first->process.state(), QProcess::Running);
        first->process.terminate();  // the normal way out
        QVERIFY(Ended(*first));
        QCOMPARE(first->process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socket));

        auto crashing = StartExecutable();
        QVERIFY(Listens());
        crashing->process.kill();
        QVERIFY(Ended(*crashing));
        QVERIFY2(QFileInfo::exists(socket), "the crash left its socket");
        auto next = StartExecutable();
        // It runs and takes the requests of later starts.
        QVERIFY(Listens());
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
