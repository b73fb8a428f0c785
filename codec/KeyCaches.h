// Bulk work asks for the same key's derivations for every field, so the codec keeps the last key
// of each thread (a record password's AES key, the record key's field byte). Once a collection is
// closed or locked they must not stay in memory, not even in a thread that sits idle.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

namespace qv {

// Wipes every thread's cached keys at once, the idle threads' included.
void WipeKeyCaches();

// One thread's cached key, on the list that WipeKeyCaches goes through. The thread reads and fills
// its cache under Lock(); a wipe calls forget under it too, from the wiping thread. Declared as the
// last member of its cache, so that it leaves the list (forgetting the key) before the rest goes.
class KeyCacheSlot {
public:
    explicit KeyCacheSlot(std::function<void()> forget);
    ~KeyCacheSlot();
    KeyCacheSlot(const KeyCacheSlot&) = delete;
    KeyCacheSlot& operator=(const KeyCacheSlot&) = delete;

    std::mutex& Lock() { return mutex_; }
    // Called under Lock().
    void Forget() { forget_(); }

private:
    std::mutex mutex_;
    std::function<void()> forget_;
};

// For tests: whether this thread's caches hold the key given (empty: any key). Reads only, so what
// it sees is what the thread's memory holds.
bool ThreadHoldsDerivedKey(std::string_view password = {});
bool ThreadHoldsFieldKey(std::string_view key = {});
inline bool ThreadHoldsCachedKey(std::string_view key = {}) {
    return ThreadHoldsDerivedKey(key) || ThreadHoldsFieldKey(key);
}

}  // namespace qv
