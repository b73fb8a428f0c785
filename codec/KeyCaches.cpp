#include "codec/KeyCaches.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<std::uint64_t> g_generation{0};
}  // namespace

void WipeKeyCaches() {
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    DropStaleDerivedKey();
    DropStaleFieldKey();
}

std::uint64_t KeyCacheGeneration() { return g_generation.load(std::memory_order_acquire); }

}  // namespace qv
