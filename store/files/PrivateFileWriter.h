// Whole-file writes of user data or settings, through a temporary beside the file (PrivateFiles).
// One unit of the store's file access: callers include store/files/FileAccess.h, which says of each
// entry point what it follows, what it refuses and whether it may touch the open collection's file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "store/files/SafePaths.h"

namespace qv {

// The whole new content of a file, written in pieces: a private file beside it that has no name until
// its content is whole and synced (a private, locked, named temporary where the file system cannot do
// that), then given the file's name. Nothing of it stays behind when the writer goes without Commit.
// An existing file keeps its mode or a narrower one (never more than 0600); a link at the path is written
// through, not replaced, where FollowLinks follows it; a file the user may not write, another user's file
// and anything but a regular file are refused, at the open and again when the content takes the name; a
// file that took the name meanwhile where the open found none is never replaced (kAppeared). Where the
// folder's file system takes no lock, the write is refused (ENOLCK) and leaves nothing.
class PrivateFileWriter {
public:
    PrivateFileWriter() = default;
    ~PrivateFileWriter();
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

    bool Open(const std::string& path);
    bool Write(std::string_view bytes);
    // Synced, named, the folder synced: true when the file holds the content for good.
    bool Commit();

    const FileFailure& Failure() const { return failure_; }

private:
    bool Fail(FileRefusal kind, const std::string& text);
    // False (having failed the write) when what stands at name may not be replaced.
    bool Refuse(const struct stat& info, int folder, const char* name);
    // What stands at the name now, judged as the open judged it unless it still is the file seen then.
    bool TargetCheckedAgain();
    bool NameUnnamed();
    bool NameTemporary();
    void Abandon();

    std::string path_;
    std::string target_;  // where the content goes once links are followed
    std::string temp_;    // the named temporary, when the file system has no unnamed files
    int folder_ = -1;     // a path handle of the target's folder
    int fd_ = -1;
    unsigned mode_ = 0600;
    bool replaces_ = false;  // a file is at the target
    bool foundAtOpen_ = false;  // the open found one: the user chose to replace what has the name
    struct stat seen_ {};    // that file, as the open or the last check saw it
    FileFailure failure_;
};

// Makes bytes the whole new content of path through a PrivateFileWriter. False with a message in error on
// failure; path is then as it was, unless only the folder's sync failed after the file took its name.
bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);
// The same, with why it failed.
bool WritePrivateFile(const std::string& path, std::string_view bytes, FileFailure& failure);

}  // namespace qv
