// Permission refusals hold for ordinary users only: root reads, writes and lists whatever the modes
// say, and CI runs the suites as root. A check of a refusal therefore runs in a child process that
// has dropped to an unprivileged user and group, and reports back through its exit status.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace qv::test {

// The user and the group the child runs as when the suite runs as root ("nobody" and "nogroup").
inline constexpr uid_t kUnprivilegedId = 65534;

struct UnprivilegedRun {
    enum Outcome { kPassed, kFailed, kNoSuchUser };
    Outcome outcome = kFailed;
    std::string detail;  // why the checks did not pass or did not run
};

namespace unprivileged_detail {

inline std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The child may search every folder above the work folder.
inline std::string Unreachable(const std::filesystem::path& folder) {
    for (std::filesystem::path above = folder.parent_path(); !above.empty(); above = above.parent_path()) {
        struct stat st {};
        if (::stat(above.c_str(), &st) != 0) return Errno(above.c_str());
        const mode_t search = st.st_uid == kUnprivilegedId ? S_IXUSR : st.st_gid == kUnprivilegedId ? S_IXGRP : S_IXOTH;
        if ((st.st_mode & search) == 0)
            return "user " + std::to_string(kUnprivilegedId) + " cannot search " + above.string();
        if (above == above.parent_path()) break;
    }
    return {};
}

// Hands the work folder and everything in it to the unprivileged user and group.
inline std::string HandOver(const std::filesystem::path& folder) {
    if (::lchown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return Errno(folder.c_str());
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (::lchown(it->path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return Errno(it->path().c_str());
    }
    return error ? folder.string() + ": " + error.message() : std::string();
}

// Whether this process still holds any privilege: an id of root, a supplementary group of root, an
// effective capability, or a way back to root.
inline std::string StillPrivileged() {
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    if (::getresuid(&ru, &eu, &su) != 0 || ::getresgid(&rg, &eg, &sg) != 0) return Errno("getresuid");
    if (ru == 0 || eu == 0 || su == 0 || rg == 0 || eg == 0 || sg == 0) return "still root by uid or gid";
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    if (::getgroups(static_cast<int>(groups.size()), groups.data()) < 0) return Errno("getgroups");
    for (const gid_t group : groups)
        if (group == 0) return "still in group 0";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0 && line.find_first_not_of("0\t ", 7) != std::string::npos)
            return "capabilities left: " + line;
    }
    if (::setuid(0) == 0) return "could become root again";
    return {};
}

enum ChildStatus { kChildPassed = 0, kChildFailed = 1, kChildNoSuchUser = 2, kChildNotDropped = 3 };

[[noreturn]] inline void EndChild(int pipe, ChildStatus status, const std::string& detail) {
    if (!detail.empty()) (void)!::write(pipe, detail.data(), detail.size());
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace unprivileged_detail

// Runs checks in a forked child that, when the suite runs as root, first drops to user and group
// kUnprivilegedId (and makes sure nothing of root is left); folder, the test's own, is handed to that
// user beforehand with everything in it, so the child reaches it as its owner (an empty path hands
// nothing over: the test itself gives the child what it may reach). failed() tells in the
// child whether a check failed: the test framework's own record (gtest's HasFailure, Qt Test's
// currentTestFailed), whose messages the child prints as it goes. kNoSuchUser: the system has no such
// user (the ids are not mapped here), so nothing ran.
inline UnprivilegedRun RunUnprivileged(const std::filesystem::path& folder, const std::function<void()>& checks,
                                       const std::function<bool()>& failed) {
    namespace d = unprivileged_detail;
    const bool root = ::geteuid() == 0;
    if (root && !folder.empty()) {
        if (std::string why = d::Unreachable(folder); !why.empty()) return {UnprivilegedRun::kFailed, why};
        if (std::string why = d::HandOver(folder); !why.empty()) return {UnprivilegedRun::kFailed, why};
    }
    int report[2];
    if (::pipe(report) != 0) return {UnprivilegedRun::kFailed, d::Errno("pipe")};
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0) return {UnprivilegedRun::kFailed, d::Errno("fork")};
    if (child == 0) {
        ::close(report[0]);
        if (root) {
            if (::setgroups(0, nullptr) != 0) d::EndChild(report[1], d::kChildNotDropped, d::Errno("setgroups"));
            if (::setgid(kUnprivilegedId) != 0)
                d::EndChild(report[1], errno == EINVAL ? d::kChildNoSuchUser : d::kChildNotDropped, d::Errno("setgid"));
            if (::setuid(kUnprivilegedId) != 0)
                d::EndChild(report[1], errno == EINVAL ? d::kChildNoSuchUser : d::kChildNotDropped, d::Errno("setuid"));
        }
        if (std::string why = d::StillPrivileged(); !why.empty()) d::EndChild(report[1], d::kChildNotDropped, why);
        try {
            checks();
        } catch (const std::exception& e) {
            d::EndChild(report[1], d::kChildFailed, std::string("exception: ") + e.what());
        } catch (...) {
            d::EndChild(report[1], d::kChildFailed, "exception");
        }
        // Never back into the framework: the rest of the suite is the parent's to run.
        d::EndChild(report[1], failed() ? d::kChildFailed : d::kChildPassed, {});
    }
    ::close(report[1]);
    std::string detail;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            detail.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return {UnprivilegedRun::kFailed, d::Errno("waitpid")};
    }
    if (!WIFEXITED(status))
        return {UnprivilegedRun::kFailed, "the child ended by signal " + std::to_string(WTERMSIG(status))};
    switch (WEXITSTATUS(status)) {
        case d::kChildPassed:
            return {UnprivilegedRun::kPassed, {}};
        case d::kChildNoSuchUser:
            return {UnprivilegedRun::kNoSuchUser,
                    "no user " + std::to_string(kUnprivilegedId) + " here (" + detail + ")"};
        case d::kChildNotDropped:
            return {UnprivilegedRun::kFailed, "the child kept privileges: " + detail};
        default:
            return {UnprivilegedRun::kFailed,
                    "a check failed in the unprivileged child (its messages above) " + detail};
    }
}

}  // namespace qv::test
