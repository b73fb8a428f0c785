// The last key each thread keeps for bulk work is dropped by a wipe: at once on the wiping thread,
// before the next use on every other one; results stay the same afterwards.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "codec/FieldCiphers.h"
#include "codec/KeyCaches.h"

namespace qv {
namespace {

TEST(KeyCaches, AWipeDropsEveryThreadsLastKey) {
    const std::string password = "a record password";
    const std::string recordKey = "the record key";
    const std::string sealed = LongFieldCipher("a locked document", password, true, false);
    const std::string title = ShortFieldCipher("a title", recordKey, true);
    ASSERT_TRUE(ThreadHoldsCachedKey());

    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    bool otherHeld = false, otherHeldAfter = true;
    std::string otherOpened;
    std::thread other([&] {
        const std::string opened = LongFieldCipher(sealed, password, false, false);
        std::unique_lock lock(mutex);
        otherHeld = ThreadHoldsCachedKey();
        otherOpened = opened;
        stage = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return stage == 2; });
        otherHeldAfter = ThreadHoldsCachedKey();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stage == 1; });
        WipeKeyCaches();
        EXPECT_FALSE(ThreadHoldsCachedKey()) << "the wiping thread keeps a key";
        stage = 2;
    }
    changed.notify_all();
    other.join();
    EXPECT_TRUE(otherHeld);
    EXPECT_EQ(otherOpened, "a locked document");
    EXPECT_FALSE(otherHeldAfter) << "another thread keeps a key past the wipe";

    // The same forms after a wipe as before it.
    EXPECT_EQ(LongFieldCipher(sealed, password, false, false), "a locked document");
    EXPECT_EQ(ShortFieldCipher(title, recordKey, false), "a title");
    EXPECT_EQ(ShortFieldCipher("a title", recordKey, true), title);
    EXPECT_TRUE(ThreadHoldsCachedKey());
    WipeKeyCaches();
    EXPECT_FALSE(ThreadHoldsCachedKey());
}

}  // namespace
}  // namespace qv
