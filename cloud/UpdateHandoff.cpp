/*
 * Prepares a private hidden folder inside the data folder where update files are collected, hashes
 * files with MD5, and records in the ini file where the updater and its target are, plus the time
 * of the last notice. PrepareUpdaterFolder must succeed before files are put into UpdaterFolder.
 * MarkUpdateReady derives that same folder from the ini file's own folder, so the two agree only
 * when the ini file sits directly in the data folder. The functions share no state, and each one
 * opens and closes whatever it uses.
 */
#include "cloud/UpdateHandoff.h"

#include <fcntl.h>
#include <mbedtls/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "store/files/FileAccess.h"
#include "store/support/IniFile.h"

namespace qv {

namespace {

// Hidden, as the workbench's own folders in the data folder are: the file dialogs show the user's there.
constexpr char kUpdaterFolderName[] = ".updater";

// Stores the reason only when the caller gave somewhere to put it, and always returns false, so
// callers can write return Refuse(...).
bool Refuse(std::string* refusal, std::string why) {
    if (refusal) *refusal = std::move(why);
    return false;
}

}  // namespace

std::string UpdaterFolder(const std::string& dataFolder) {
    return (std::filesystem::path(dataFolder) / kUpdaterFolderName).string();
}

bool PrepareUpdaterFolder(const std::string& dataFolder, std::string* refusal) {
    // The whole test is a leading slash, so both "" and "data" are refused.
    if (dataFolder.empty() || dataFolder.front() != '/') {
        return Refuse(refusal, "the data folder \"" + dataFolder + "\" is not an absolute path");
    }
    if (!MakePrivateFolders(dataFolder))
        return Refuse(refusal, "cannot make " + dataFolder + ": " + std::strerror(errno));
    // The data folder is opened once, and the checks and the open of .updater all go through this
    // descriptor, so they all judge the same folder.
    const int parent = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return Refuse(refusal, "cannot open " + dataFolder + ": " + std::strerror(errno));
    const std::string folder = UpdaterFolder(dataFolder);
    struct stat info {};
    std::string why;
    if (::fstat(parent, &info) != 0) {
        why = "cannot read " + dataFolder + ": " + std::strerror(errno);
    } else if (!IsFolderOnlyMineToWrite(info)) {
        // Another user who may write there could put a folder of theirs in place of this one.
        why = dataFolder + " is " + AsListed(info) + ", not a folder only this user may write";
    } else if (!MakePrivateFolders(folder) && errno != ENOTDIR) {
        // Made 0700 when missing; what stands there already is judged as it is.
        why = "cannot make " + folder + ": " + std::strerror(errno);
    } else if (const int fd = OpenPrivateFolder(parent, kUpdaterFolderName, O_NOFOLLOW); fd >= 0) {
        ::close(fd);
    } else {
        // errno is saved before fstatat can overwrite it. When the name can be examined without
        // following a link, the refusal describes what stands there; otherwise it gives the open
        // error.
        const int error = errno;
        struct stat seen {};
        if (::fstatat(parent, kUpdaterFolderName, &seen, AT_SYMLINK_NOFOLLOW) == 0)
            why = folder + " is " + AsListed(seen) + ", not a folder of this user closed to others";
        else
            why = "cannot open " + folder + ": " + std::strerror(error);
    }
    ::close(parent);
    // Here why is empty only when the opened .updater passed, and parent has already been closed
    // on every path.
    if (!why.empty()) return Refuse(refusal, why);
    return true;
}

// Reads the file in 4096-byte pieces, so a large file needs no whole copy. The 16-byte digest
// becomes 32 lower-case hex digits, high nibble first: byte 0xA7 gives "a7".
std::string FileMd5Hex(const std::string& path) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path);
    mbedtls_md5_context md5;
    mbedtls_md5_init(&md5);
    // The guard frees the context on every exit, including the throws below.
    std::unique_ptr<mbedtls_md5_context, decltype(&mbedtls_md5_free)> guard(&md5, &mbedtls_md5_free);
    mbedtls_md5_starts_ret(&md5);
    unsigned char piece[4096];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0) mbedtls_md5_update_ret(&md5, piece, got);
    // A zero from fread ends the loop both at end of file and on error. ferror tells the two
    // apart, so a partly read file never yields a digest.
    if (std::ferror(file.get())) throw std::runtime_error("cannot read " + path);
    unsigned char digest[16];
    mbedtls_md5_finish_ret(&md5, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

std::string ExecutablePath() {
    std::error_code ec;
    // On Linux this link names the running program's file; any error gives an empty string instead
    // of throwing.
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string{} : path.string();
}

bool MarkUpdateReady(const std::string& iniPath, const std::string& executablePath) {
    const std::filesystem::path exe(executablePath);
    // For example, /data/settings.ini and /opt/qv/qv give updater /data/.updater/qv and target
    // /opt/qv.
    const std::string dataFolder = std::filesystem::path(iniPath).parent_path().string();
    const std::string updater = (std::filesystem::path(UpdaterFolder(dataFolder)) / exe.filename()).string();
    return IniWriteStrings(iniPath, "Update",
                           {{"updater", updater}, {"target", exe.parent_path().string()}, {"ready", "1"}});
}

// The 0 passed to IniReadInt is the fallback value.
int ReadLastMessageAt(const std::string& iniPath) { return IniReadInt(iniPath, "Notify", "LastMessageAt", 0); }

bool WriteLastMessageAt(const std::string& iniPath, int time) {
    return IniWriteStrings(iniPath, "Notify", {{"LastMessageAt", std::to_string(time)}});
}

}  // namespace qv
