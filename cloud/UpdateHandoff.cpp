#include "cloud/UpdateHandoff.h"

#include <mbedtls/md5.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "store/IniFile.h"

namespace qv {

std::string UpdaterFolder() {
    // As the desktop takes it: TMPDIR when set, else /tmp, whether or not it exists yet.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string temp = tmpdir && *tmpdir ? tmpdir : "/tmp";
    if (temp.back() != '/') temp.push_back('/');
    return temp + "quivra_updater";
}

std::string FileMd5Hex(const std::string& path) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path);
    mbedtls_md5_context md5;
    mbedtls_md5_init(&md5);
    std::unique_ptr<mbedtls_md5_context, decltype(&mbedtls_md5_free)> guard(&md5, &mbedtls_md5_free);
    mbedtls_md5_starts_ret(&md5);
    unsigned char piece[4096];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0) mbedtls_md5_update_ret(&md5, piece, got);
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
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string{} : path.string();
}

bool MarkUpdateReady(const std::string& iniPath, const std::string& executablePath) {
    const std::filesystem::path exe(executablePath);
    const std::string updater = (std::filesystem::path(UpdaterFolder()) / exe.filename()).string();
    return IniWriteStrings(iniPath, "Update",
                           {{"updater", updater}, {"target", exe.parent_path().string()}, {"ready", "1"}});
}

int ReadLastMessageAt(const std::string& iniPath) { return IniReadInt(iniPath, "Notify", "LastMessageAt", 0); }

bool WriteLastMessageAt(const std::string& iniPath, int time) {
    return IniWriteStrings(iniPath, "Notify", {{"LastMessageAt", std::to_string(time)}});
}

}  // namespace qv
