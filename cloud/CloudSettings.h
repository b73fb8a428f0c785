// Where the three cloud services live and how the HTTP layer reaches them. The workbench fills
// this from its ini file (section "Cloud"); the defaults contact nobody.
#pragma once

#include <string>

#include "cloud/HttpClient.h"

namespace qv {

struct CloudSettings {
    // Base URLs of the account, device-and-notice and default data services.
    std::string userBaseUrl = "https://account.quivra.invalid/api/a";
    std::string bossBaseUrl = "https://boss.quivra.invalid/api/a";
    std::string dataBaseUrl = "https://data.quivra.invalid/api/a";
    // Extra CA bundle to trust besides the system store; empty in normal use.
    std::string caFile;
    // The installed executable; updates are compared with the files of its folder, which the
    // updater is told to update. Empty: this process's own executable.
    std::string executablePath;
    // Full path of quivra.ini (sections Notify and Update are read and written here); the update files
    // are collected in a folder of its folder.
    std::string iniPath;
    long connectTimeoutMs = 5000;
    long readTimeoutMs = 5000;
};

// How every exchange with these services goes: plain http only to the services named here on this
// machine, never to an address an answer hands out.
inline HttpOptions HttpOptionsOf(const CloudSettings& settings) {
    HttpOptions options;
    options.caFile = settings.caFile;
    options.connectTimeoutMs = settings.connectTimeoutMs;
    options.readTimeoutMs = settings.readTimeoutMs;
    for (const std::string* url : {&settings.userBaseUrl, &settings.bossBaseUrl, &settings.dataBaseUrl})
        options.AllowPlainOriginOf(*url);
    return options;
}

}  // namespace qv
