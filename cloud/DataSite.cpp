#include "cloud/DataSite.h"

namespace qv {

std::string DataSiteBaseUrl(const Text& server) {
    std::string site = Utf16ToUtf8(server);
    if (site.empty()) return site;
    if (site.back() == '\\') site.pop_back();
    if (site.find("api/a") == std::string::npos) site += "/api/a";
    if (site.compare(0, 4, "http") != 0) site = "https://" + site;
    return site;
}

}  // namespace qv
