/*
 * Derives the device identifier from a network interface's hardware address. GetMacAddress reads
 * each interface's address file under sysClassNet in sorted name order and keeps the first one
 * FormatAddress accepts. MakeDeviceIdFor digests that address together with the platform number.
 */
#include "cloud/DeviceIdentity.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "codec/CodecEntryPoints.h"

namespace qv {
namespace {

// "aa:bb:cc:dd:ee:ff" to "AA-BB-CC-DD-EE-FF"; empty for anything else or an all-zero address.
std::string FormatAddress(const std::string& raw) {
    if (raw.size() != 17) return {};
    std::string out;
    bool allZero = true;
    // Positions 2, 5, 8, 11 and 14 must be colons and become dashes, and the rest must be hex
    // digits: 0a:1b:2c:3d:4e:5f gives 0A-1B-2C-3D-4E-5F.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (i % 3 == 2) {
            if (c != ':') return {};
            out.push_back('-');
        } else {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
            if (c != '0') allZero = false;
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return allZero ? std::string{} : out;
}

}  // namespace

int ClientPlatform() { return 1; }

Text GetMacAddress(const std::string& sysClassNet) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    // An error ends the listing quietly; a missing folder leaves no names and so an empty address.
    for (fs::directory_iterator it(sysClassNet, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order is arbitrary; sorting keeps the identifier the same from one start to the next.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (name == "lo") continue;
        std::ifstream in(fs::path(sysClassNet) / name / "address");
        std::string raw;
        // An unreadable or missing file leaves raw empty, which FormatAddress rejects.
        std::getline(in, raw);
        const std::string address = FormatAddress(raw);
        if (!address.empty()) return Text(address.begin(), address.end());
    }
    return {};
}

Text MakeDeviceIdFor(const Text& macAddress) {
    const std::string platform = std::to_string(ClientPlatform());
    // Address AA-BB-CC-DD-EE-FF gives the text qv-AA-BB-CC-DD-EE-FF-1; with no address it is qv--1
    // on every such machine.
    const Text text = u"qv-" + macAddress + u"-" + Text(platform.begin(), platform.end());
    return MakeRecordDigest(text, Text(), Text());
}

Text MakeDeviceId() { return MakeDeviceIdFor(GetMacAddress()); }

}  // namespace qv
