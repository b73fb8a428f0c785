#include "store/files/PrivateFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "store/files/PrivateFiles.h"

namespace qv {

namespace {

void Step(PrivateWriteStep step) {
    if (const auto atStep = PrivateFileSeamsInForce().atStep) atStep(step);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

PrivateFileWriter::~PrivateFileWriter() { Abandon(); }

void PrivateFileWriter::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    // Removed while still named only by this writer: nobody else wrote it.
    if (!temp_.empty() && folder_ >= 0) ::unlinkat(folder_, temp_.c_str(), 0);
    if (folder_ >= 0) ::close(folder_);
    fd_ = folder_ = -1;
    temp_.clear();
}

bool PrivateFileWriter::Fail(FileRefusal kind, const std::string& text) {
    const int saved = errno;
    FailFile(&failure_, kind, kind == FileRefusal::kSystem ? saved : (saved != 0 ? saved : EINVAL), text);
    Abandon();
    errno = failure_.error;
    return false;
}

bool PrivateFileWriter::Refuse(const struct stat& info, int folder, const char* name) {
    if (!S_ISREG(info.st_mode)) {
        errno = EISDIR;
        return Fail(FileRefusal::kNotAFile, "Not a file: " + path_);
    }
    // Replacing another user's file would take it from them: the new one would be this user's.
    if (info.st_uid != ::geteuid()) {
        errno = EPERM;
        return Fail(FileRefusal::kForeignFile, "A file of another user: " + path_);
    }
    // A file the user made read-only is not replaced behind their back.
    if (::faccessat(folder, name, W_OK, AT_EACCESS) != 0) {
        errno = EACCES;
        return Fail(FileRefusal::kReadOnly, "Cannot write the file " + path_);
    }
    return true;
}

bool PrivateFileWriter::Open(const std::string& path) {
    Abandon();
    failure_ = {};
    path_ = path;
    if (!FollowLinks(path, target_, &failure_)) return false;
    struct stat info {};
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if (!exists && target_ != path) {
        // A dangling link: the file it names is not made behind the user's back.
        errno = ENOENT;
        return Fail(FileRefusal::kSystem, "Cannot follow the link " + path);
    }
    replaces_ = foundAtOpen_ = exists;
    mode_ = kPrivateMode;
    if (exists) {
        if (!Refuse(info, AT_FDCWD, target_.c_str())) return false;
        mode_ = info.st_mode & kPrivateMode;
        seen_ = info;
    }
    // A path handle needs only the right to pass through the folder, as a named temporary does, so a
    // folder the user may write to but not list still takes the file.
    folder_ = ::open(FolderOf(target_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return Fail(FileRefusal::kSystem, "Cannot write into the folder of " + path);
    RemoveStaleTemporaries(FolderOf(target_));
    if (!PrivateFileSeamsInForce().noUnnamedFiles) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateMode);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Fail(FileRefusal::kSystem, "Cannot write the file " + path);
        }
        // Locked before it ever gets a name, so the moment it has one it is no stale temporary. Where no lock
        // can be taken, a temporary a crash left could never be told from one at work: nothing is written.
        if (fd_ >= 0 && LockDescriptor(fd_, LOCK_EX) != 0)
            return Fail(FileRefusal::kSystem, "Cannot lock a file beside " + path);
    }
    if (fd_ < 0) {
        fd_ = MakeLockedTemp(folder_, NameOf(target_), temp_);
        if (fd_ < 0) return Fail(FileRefusal::kSystem, "Cannot create a file beside " + path);
    }
    // The umask can only take bits away; set the bits wanted before anything is written.
    if (::fchmod(fd_, kPrivateMode) != 0) return Fail(FileRefusal::kSystem, "Cannot write the file " + path);
    Step(PrivateWriteStep::kTemporaryMade);
    return true;
}

bool PrivateFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0) return false;
    if (!WriteAll(fd_, bytes)) return Fail(FileRefusal::kSystem, "Cannot write the file " + path_);
    Step(PrivateWriteStep::kWritten);
    return true;
}

bool PrivateFileWriter::TargetCheckedAgain() {
    const std::string name = NameOf(target_);
    struct stat now {};
    if (::fstatat(folder_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return Fail(FileRefusal::kSystem, "Cannot write the file " + path_);
        replaces_ = false;
        return true;
    }
    // The same file, unchanged since: a freed inode number is soon given again, so its change time counts too.
    const bool same = now.st_dev == seen_.st_dev && now.st_ino == seen_.st_ino && now.st_mode == seen_.st_mode &&
                      now.st_uid == seen_.st_uid && now.st_ctim.tv_sec == seen_.st_ctim.tv_sec &&
                      now.st_ctim.tv_nsec == seen_.st_ctim.tv_nsec;
    if (replaces_ && same) return true;
    // Something took the name while the content was written: it is judged as the open judged the file, and
    // where the open found none, nobody chose to replace it.
    if (!Refuse(now, folder_, name.c_str())) return false;
    if (!foundAtOpen_) {
        errno = EEXIST;
        return Fail(FileRefusal::kAppeared, "A file took the name while it was written: " + path_);
    }
    replaces_ = true;
    seen_ = now;
    return true;
}

bool PrivateFileWriter::NameUnnamed() {
    // Naming the descriptor's file through /proc needs no privilege (AT_EMPTY_PATH would).
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const std::string name = NameOf(target_);
    if (!TargetCheckedAgain()) return false;
    // Where no file has the name, the finished content takes it in one step, with no other name before.
    if (!replaces_) {
        if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            Step(PrivateWriteStep::kNamed);
            Step(PrivateWriteStep::kInPlace);
            return true;
        }
        if (errno != EEXIST || !TargetCheckedAgain()) return false;
    }
    // Replacing needs a name to rename from; it stands for the moment between two calls, and the lock
    // makes a killed writer's copy a stale temporary that the next write removes.
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = TempNameFor(name);
        // Marked before it has the name, so that a killed writer's copy is known as ours.
        MarkTemporary(fd_, temp);
        if (::linkat(AT_FDCWD, self.c_str(), folder_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        if (errno != EEXIST || attempt >= 100) return false;
    }
    Step(PrivateWriteStep::kNamed);
    if (::renameat(folder_, temp.c_str(), folder_, name.c_str()) != 0) {
        const int saved = errno;
        ::unlinkat(folder_, temp.c_str(), 0);
        errno = saved;
        return false;
    }
    Step(PrivateWriteStep::kInPlace);
    return true;
}

bool PrivateFileWriter::NameTemporary() {
    const std::string name = NameOf(target_);
    Step(PrivateWriteStep::kNamed);
    if (!TargetCheckedAgain()) return false;
    bool named = false;
    if (!replaces_) {
        named = RenameNoReplaceAt(folder_, temp_.c_str(), folder_, name.c_str());
        if (!named && errno != EEXIST) return Fail(FileRefusal::kSystem, "Cannot write the file " + path_);
        if (!named && !TargetCheckedAgain()) return false;
    }
    if (!named && ::renameat(folder_, temp_.c_str(), folder_, name.c_str()) != 0) {
        return Fail(FileRefusal::kSystem, "Cannot write the file " + path_);
    }
    temp_.clear();
    Step(PrivateWriteStep::kInPlace);
    return true;
}

bool PrivateFileWriter::Commit() {
    if (fd_ < 0) return false;
    if (::fchmod(fd_, mode_) != 0 || SyncDescriptor(fd_) != 0) {
        return Fail(FileRefusal::kSystem, "Cannot write the file " + path_);
    }
    Step(PrivateWriteStep::kSynced);
    if (temp_.empty() && !NameUnnamed()) {
        if (failure_.kind != FileRefusal::kNone) return false;
        // No /proc, or a file system that gives no names to such files: the content moves to a named
        // temporary, which the rename below puts in place.
        const bool unsupported = errno == ENOENT || errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV;
        if (!unsupported) return Fail(FileRefusal::kSystem, "Cannot write the file " + path_);
        const int unnamed = fd_;
        fd_ = MakeLockedTemp(folder_, NameOf(target_), temp_);
        bool copied = fd_ >= 0 && ::fchmod(fd_, mode_) == 0;
        char buffer[1 << 16];
        for (off_t at = 0; copied;) {
            const ssize_t got = ::pread(unnamed, buffer, sizeof buffer, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                copied = got == 0;
                break;
            }
            copied = WriteAll(fd_, std::string_view(buffer, static_cast<std::size_t>(got)));
            at += got;
        }
        const int saved = errno;
        ::close(unnamed);
        errno = saved;
        if (!copied || SyncDescriptor(fd_) != 0) return Fail(FileRefusal::kSystem, "Cannot write the file " + path_);
    }
    if (!temp_.empty() && !NameTemporary()) return false;
    // The file is the user's now, under its own name.
    UnmarkTemporary(fd_);
    // The content was synced before it got its name: a late close error loses nothing.
    ::close(fd_);
    fd_ = -1;
    if (!SyncFolderOf(target_)) return Fail(FileRefusal::kSystem, "Cannot sync the folder of " + path_);
    Step(PrivateWriteStep::kFolderSynced);
    Abandon();
    return true;
}

bool WritePrivateFile(const std::string& path, std::string_view bytes, FileFailure& failure) {
    PrivateFileWriter writer;
    const bool written = writer.Open(path) && writer.Write(bytes) && writer.Commit();
    failure = writer.Failure();
    return written;
}

bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
    FileFailure failure;
    if (WritePrivateFile(path, bytes, failure)) return true;
    if (error != nullptr) *error = failure.text;
    return false;
}

}  // namespace qv
