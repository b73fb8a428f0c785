// The data service's base URL as it follows from a notebook's data site.
#pragma once

#include <string>

#include "codec/Text.h"

namespace qv {

// A trailing backslash is dropped, "/api/a" appended unless the site holds "api/a" somewhere,
// and "https://" put in front unless it begins with "http" (case-sensitive). Empty stays empty.
std::string DataSiteBaseUrl(const Text& server);

}  // namespace qv
