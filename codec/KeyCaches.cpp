#include "codec/KeyCaches.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {

struct SlotList {
    std::mutex mutex;
    std::vector<KeyCacheSlot*> slots;
};

// Never destroyed: a thread may end, and leave the list, after the program's statics are gone.
SlotList& Slots() {
    static SlotList* list = new SlotList;
    return *list;
}

}  // namespace

KeyCacheSlot::KeyCacheSlot(std::function<void()> forget) : forget_(std::move(forget)) {
    SlotList& list = Slots();
    std::lock_guard lock(list.mutex);
    list.slots.push_back(this);
}

KeyCacheSlot::~KeyCacheSlot() {
    {
        SlotList& list = Slots();
        std::lock_guard lock(list.mutex);
        list.slots.erase(std::find(list.slots.begin(), list.slots.end(), this));
    }
    std::lock_guard lock(mutex_);
    forget_();
}

void WipeKeyCaches() {
    SlotList& list = Slots();
    std::lock_guard lock(list.mutex);
    for (KeyCacheSlot* slot : list.slots) {
        std::lock_guard held(slot->Lock());
        slot->Forget();
    }
}

}  // namespace qv
