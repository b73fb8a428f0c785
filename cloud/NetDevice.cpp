/*
 * Reports this device to the service and acts on the answer's notice and program file updates.
 * ReportDevice posts the device description and names OnDeviceAnswer, which runs on the request's
 * worker, as the handler. OnDeviceAnswer narrows the update list with FilterUpdateList to files
 * missing from the program folder or differing by MD5, hands that list to DownloadUpdates, then
 * queues any notice for the main thread. DownloadUpdates fills a private updater folder and marks
 * the update ready only when every wanted file is in place.
 */
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "cloud/DeviceIdentity.h"
#include "cloud/JsonBody.h"
#include "cloud/TDataModuleNet.h"
#include "cloud/UpdateHandoff.h"
#include "store/support/DebugLog.h"
#include "store/support/JsonAccess.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Names come from the service and are joined to our folders: only a bare file name will do.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 4 puts the NUL itself in the set; a plain literal would end at it and
    // let a name with an embedded NUL through.
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// Hex digests compare ignoring case, so the case used on either side does not matter.
bool SameDigest(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

struct UPDATE_ITEM {
    std::string name;
    std::string md5;
    std::string link;
};

}  // namespace

void TDataModuleNet::ReportDevice() {
    const auto lastMessageAt = static_cast<std::uint32_t>(ReadLastMessageAt(settings_.iniPath));
    // Every member goes out as a JSON string, numbers included, since EncodeStringObject takes
    // only strings.
    const std::string body = EncodeStringObject({{"platform", std::to_string(ClientPlatform())},
                                                 {"platform_aid", "0"},
                                                 {"client_version", "19"},
                                                 {"platform_version", "0"},
                                                 {"last_message_at", std::to_string(lastMessageAt)},
                                                 {"device_id", Utf16ToUtf8(MakeDeviceId())}});
    Send(Client::kBoss, "POST", "boss/devices", body, &TDataModuleNet::OnDeviceAnswer, false);
}

void TDataModuleNet::OnDeviceAnswer(const HttpAnswer& answer) {
    // Runs on the request's worker: files are handled here, the notice goes to the main thread.
    if (answer.status != 200) return;
    rapidjson::Document json;
    if (!JsonParse(json, answer.body)) return;
    const std::string list = FilterUpdateList(json);
    // An empty filtered list serialises to "[]", which is two characters, so only a list with at
    // least one entry starts downloads.
    if (list.size() > 2) DownloadUpdates(list);
    const rapidjson::Value* message = JsonGetObject(&json, "message");
    if (!message) return;
    const int time = JsonGetInt(message, "time");
    const Text title = JsonGetText(message, "title");
    const Text link = JsonGetText(message, "link");
    if (time <= 0 || title.empty()) return;
    if (!WriteLastMessageAt(settings_.iniPath, time)) DebugLog("net: cannot write the notice time");
    // Title and link are copied into the task because json is gone by the time the main thread
    // runs it; workbench_ is checked there, when the task runs.
    OnMain([this, title, link] {
        if (workbench_) workbench_->ShowNotice(title, link);
    });
}

std::string TDataModuleNet::FilterUpdateList(const rapidjson::Value& answer) {
    const rapidjson::Value* items = JsonGetArray(&answer, "update");
    if (!items || items->Empty()) return {};
    const fs::path program = ProgramFolder();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const auto& item : items->GetArray()) {
        if (item.IsNull()) continue;
        const std::string name = JsonGetTextUtf8(&item, "name");
        const std::string md5 = JsonGetTextUtf8(&item, "md5");
        const std::string link = JsonGetTextUtf8(&item, "link");
        if (!IsPlainFileName(name)) continue;
        // Files are judged against the installed copy in the program folder, while downloads land
        // in the updater folder.
        if (!NeedsUpdate((program / name).string(), md5)) continue;
        writer.StartObject();
        writer.Key("name");
        writer.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
        writer.Key("md5");
        writer.String(md5.c_str(), static_cast<rapidjson::SizeType>(md5.size()));
        writer.Key("link");
        writer.String(link.c_str(), static_cast<rapidjson::SizeType>(link.size()));
        writer.EndObject();
    }
    writer.EndArray();
    return buffer.GetString();
}

bool TDataModuleNet::NeedsUpdate(const std::string& path, const std::string& md5) {
    std::error_code ec;
    // An error while checking counts as missing, since exists returns false with ec set.
    if (!fs::exists(path, ec)) return true;
    return !SameDigest(FileMd5Hex(path), md5);
}

void TDataModuleNet::DownloadUpdates(const std::string& list) {
    rapidjson::Document json;
    if (!JsonParse(json, list) || !json.IsArray()) return;
    // Name order by UTF-16 code unit; the first of two equal names wins.
    std::map<Text, UPDATE_ITEM> wanted;
    for (const auto& item : json.GetArray()) {
        UPDATE_ITEM entry{JsonGetTextUtf8(&item, "name"), JsonGetTextUtf8(&item, "md5"),
                          JsonGetTextUtf8(&item, "link")};
        if (!IsPlainFileName(entry.name)) continue;
        wanted.emplace(Utf8ToUtf16(entry.name), entry);
    }

    // The files wait there for the updater, which runs them: nobody but the user may reach the folder.
    const std::string dataFolder = fs::path(settings_.iniPath).parent_path().string();
    std::string refusal;
    if (!PrepareUpdaterFolder(dataFolder, &refusal)) throw std::runtime_error("update folder refused: " + refusal);
    const std::string folder = UpdaterFolder(dataFolder);
    std::error_code ec;
    // Throws std::filesystem_error if the folder cannot be listed. A file is kept, and dropped
    // from wanted, only when it is regular, wanted and of the right digest; anything else is
    // deleted, so files verified in an earlier run that stopped halfway are reused.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto status = entry.symlink_status();
        if (fs::is_directory(status)) continue;
        const std::string name = entry.path().filename().string();
        const auto found = wanted.find(Utf8ToUtf16(name));
        // A link is never followed: it goes, whatever it points at.
        const bool keep = found != wanted.end() && fs::is_regular_file(status) &&
                          SameDigest(FileMd5Hex(entry.path().string()), found->second.md5);
        if (keep) {
            wanted.erase(found);
        } else if (!fs::remove(entry.path(), ec)) {
            DebugLog("net: cannot delete a stale update file");
        }
    }

    for (const auto& [key, item] : wanted) {
        const std::string path = (fs::path(folder) / item.name).string();
        std::string error;
        const DownloadResult result = DownloadToFile(item.link, path, Options(), &error);
        // Only a file that cannot be created throws. Any other failure, or a digest mismatch
        // below, ends the run without marking the update ready.
        if (result == DownloadResult::kCannotCreate) throw std::runtime_error(error);
        if (result != DownloadResult::kOk) {
            DebugLog("net: update download failed: " + error);
            return;
        }
        if (!SameDigest(FileMd5Hex(path), item.md5)) {
            fs::remove(path, ec);
            DebugLog("net: update file digest differs: " + item.name);
            return;
        }
    }
    // Reached only when every wanted file was already present or was downloaded and verified.
    if (!MarkUpdateReady(settings_.iniPath, ExecutableFile())) DebugLog("net: cannot write the update keys");
}

}  // namespace qv
