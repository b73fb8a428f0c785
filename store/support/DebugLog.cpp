#include "store/support/DebugLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qv {

bool DebugLogEnabled() {
    static const bool enabled = std::getenv("QUIVRA_DEBUG") != nullptr;
    return enabled;
}

void DebugLog(std::string_view line) {
    if (!DebugLogEnabled()) return;
    // Worker threads of the cloud module log too; keep lines whole.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void DebugLog(const Text& line) {
    if (!DebugLogEnabled()) return;
    DebugLog(std::string_view(Utf16ToUtf8(line)));
}

}  // namespace qv
