// The running program keeps its memory to itself: the real executable, started as a user starts it, is not
// dumpable and may write no core file. The kernel shows the first to other processes through /proc: the
// private entries of a process that is not dumpable (its fd folder, its memory) belong to root. Root owns
// every entry of its own processes, so a suite run as root starts the program as an unprivileged user; the
// programs are started with cores allowed, as a shell with `ulimit -c unlimited` starts them.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "tests/support/Unprivileged.h"

namespace {

using qv::test::kUnprivilegedId;

constexpr int kStartMs = 20000;
constexpr int kNoSuchUserExit = 124;

// The user the started processes run as.
uid_t RunAs() { return ::geteuid() == 0 ? kUnprivilegedId : ::geteuid(); }

// Soft and hard "Max core file size" of /proc/<pid>/limits; empty when it cannot be read.
QStringList CoreLimits(qint64 pid) {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (!line.startsWith("Max core file size")) continue;
        return QString::fromLatin1(line.mid(18)).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts).mid(0, 2);
    }
    return {};
}

// The owner of /proc/<pid>/fd, or -1 when the process is gone. (/proc/<pid> itself keeps the process's
// owner either way.)
long FdFolderOwner(qint64 pid) {
    struct stat info {};
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid) + "/fd").constData(), &info) != 0) return -1;
    return static_cast<long>(info.st_uid);
}

// Whether the processes this test starts may be given a core limit above 0.
bool CoresCanBeAllowed() {
    rlimit limit{};
    return ::geteuid() == 0 || (::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_max != 0);
}

// The real user id of the process, from /proc/<pid>/status.
long RealUid(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) return line.mid(4).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

}  // namespace

class TestProcessHardening : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work_;
    QString program_ = QStringLiteral(QUIVRA_EXECUTABLE);

    QString At(const QString& name) const { return work_->filePath(name); }

    // Started in the test's own HOME and runtime folder, as RunAs().
    void Launch(QProcess& process, const QString& program, const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", At("home"));
        environment.insert("TMPDIR", At("home/tmp"));
        environment.insert("XDG_RUNTIME_DIR", At("runtime"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setChildProcessModifier([] {
            rlimit cores{};
            if (::getrlimit(RLIMIT_CORE, &cores) == 0) {
                cores.rlim_cur = cores.rlim_max = ::geteuid() == 0 ? RLIM_INFINITY : cores.rlim_max;
                ::setrlimit(RLIMIT_CORE, &cores);
            }
            if (::geteuid() != 0) return;
            if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0)
                ::_exit(errno == EINVAL ? kNoSuchUserExit : 125);
        });
        process.start(program, arguments);
    }

    static void End(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.closeWriteChannel();
        process.terminate();
        if (!process.waitForFinished(kStartMs)) process.kill();
        process.waitForFinished(kStartMs);
    }

private slots:
    void initTestCase() {
        namespace d = qv::test::unprivileged_detail;
        work_ = std::make_unique<QTemporaryDir>();
        // The unprivileged user must reach its folder: where the temporary folder lies below one it may not
        // enter (a 0700 home), /tmp serves.
        if (::geteuid() == 0 && work_->isValid() && !d::Unreachable(work_->path().toStdString()).empty())
            work_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/quivra-hardening-XXXXXX"));
        QVERIFY(work_->isValid());
        QVERIFY(QDir().mkpath(At("home/tmp")));
        QVERIFY(QDir().mkpath(At("runtime")));
        QCOMPARE(::chmod(QFile::encodeName(At("runtime")).constData(), 0700), 0);
        if (::geteuid() == 0) {
            // The checkout may lie in a folder nobody else may enter: the user runs a copy in its own folder.
            program_ = At("bin/quivra");
            QVERIFY(QDir().mkpath(At("bin")));
            QVERIFY(QFile::copy(QStringLiteral(QUIVRA_EXECUTABLE), program_));
            // An executable the user may not read would be made undumpable by the kernel itself.
            QCOMPARE(::chmod(QFile::encodeName(program_).constData(), 0755), 0);
            for (const std::string& why : {d::Unreachable(work_->path().toStdString()),
                                           d::HandOver(work_->path().toStdString())})
                QVERIFY2(why.empty(), why.c_str());
        }
    }

    // What the kernel shows of a plain process started the same way: the user's own entries and the core
    // limit it was given. Without them the checks below would tell nothing.
    void aPlainProcessStartedSoIsDumpable() {
        QProcess cat;
        Launch(cat, QStringLiteral("cat"));
        const auto ended = qScopeGuard([&] { End(cat); });
        QVERIFY(cat.waitForStarted(kStartMs));
        const qint64 pid = cat.processId();
        if (RealUid(pid) != static_cast<long>(RunAs()) && cat.waitForFinished(kStartMs) &&
            cat.exitCode() == kNoSuchUserExit)
            QSKIP("no unprivileged user here");
        QCOMPARE(RealUid(pid), static_cast<long>(RunAs()));
        QCOMPARE(FdFolderOwner(pid), static_cast<long>(RunAs()));
        if (CoresCanBeAllowed()) QVERIFY(CoreLimits(pid).value(0, "0") != "0");
    }

    void theRunningProgramIsNotDumpableAndMayWriteNoCore() {
        QProcess program;
        Launch(program, program_);
        const auto ended = qScopeGuard([&] { End(program); });
        QVERIFY(program.waitForStarted(kStartMs));
        // It listens for later starts once main() is well under way.
        const QString socket = At("home/Documents/quivra/.run/quivra.socket");
        const bool listens =
            QTest::qWaitFor([&] { return QFile::exists(socket) || program.state() == QProcess::NotRunning; }, kStartMs);
        if (program.state() == QProcess::NotRunning && program.exitCode() == kNoSuchUserExit)
            QSKIP("no unprivileged user here");
        QVERIFY2(listens && program.state() == QProcess::Running, "the program starts and listens");
        const qint64 pid = program.processId();
        QCOMPARE(RealUid(pid), static_cast<long>(RunAs()));
        QCOMPARE(CoreLimits(pid), QStringList({"0", "0"}));
        QCOMPARE(FdFolderOwner(pid), 0L);
    }
};

QTEST_GUILESS_MAIN(TestProcessHardening)
#include "test_process_hardening.moc"
