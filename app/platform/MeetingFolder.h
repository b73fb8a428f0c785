// The folder where the copies that share a data folder meet, held open once checked: the user's own,
// reachable by nobody else. Every name in it is reached through the open folder, so nothing swapped in at its path
// afterwards is used.
#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

class MeetingFolder {
public:
    // The names the copies meet at inside the folder.
    static constexpr char kLockName[] = "quivra.lock";
    static constexpr char kSocketName[] = "quivra.socket";

    enum class Problem {
        None,
        NotMade,     // it cannot be made or opened (Detail(): the system's reason)
        NotPrivate,  // something else stands there and cannot be moved aside (Detail(): what, as ls shows it)
    };

    // A folder of the program's own inside dataFolder, made 0700, whatever else stands at its name moved
    // aside. It depends on the data folder alone, not on the environment ($XDG_RUNTIME_DIR is set for a
    // desktop session, often not for su, ssh or cron): every start that would write the same settings
    // finds the same folder.
    static MeetingFolder ForUser(const QString& dataFolder);
    // folder as given, made 0700 when missing, and checked as above.
    static MeetingFolder Given(const QString& folder);

    MeetingFolder(MeetingFolder&& other) noexcept;
    MeetingFolder& operator=(MeetingFolder&& other) noexcept;
    MeetingFolder(const MeetingFolder&) = delete;
    MeetingFolder& operator=(const MeetingFolder&) = delete;
    ~MeetingFolder();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const QString& Path() const { return path_; }
    Problem LastProblem() const { return problem_; }
    const QString& Detail() const { return detail_; }

    // What bind and connect take for the socket in the folder: its path, or, where that is too long for a
    // socket, a short one through this process's descriptor of the folder. Empty when neither can be had.
    QString SocketAddress() const;

    // Whether bind and connect take path: the toolkit keeps a byte of the system's limit for the leading
    // NUL of abstract names besides the final one.
    static bool FitsSocket(const QByteArray& path);

private:
    explicit MeetingFolder(const QString& path) : path_(path) {}
    bool OpenOwn(const QString& dataFolder);
    bool OpenOwnIn(int parentFd);
    void Fail(Problem problem, const QString& detail);

    QString path_;
    int fd_ = -1;
    Problem problem_ = Problem::None;
    QString detail_;
};

}  // namespace qv
