// Bulk work asks for the same key's derivations for every field, so the codec keeps the last key
// of each thread (a record password's AES key, the record key's field byte). Once a collection is
// closed or locked they must not stay in memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// Drops every thread's cached keys: the calling thread's are wiped at once, every other thread's
// before its next use of the codec.
void WipeKeyCaches();

// The generation of WipeKeyCaches calls; a cache filled under an older one is wiped before use.
std::uint64_t KeyCacheGeneration();

// The caches themselves: a key older than the current generation is wiped here; then whether this
// thread holds the key given (empty: any key).
bool DropStaleDerivedKey(std::string_view password = {});
bool DropStaleFieldKey(std::string_view key = {});

// For tests: whether this thread's caches hold the key (empty: any key) once stale ones are wiped.
inline bool ThreadHoldsCachedKey(std::string_view key = {}) {
    const bool derived = DropStaleDerivedKey(key);
    const bool field = DropStaleFieldKey(key);
    return derived || field;
}

}  // namespace qv
