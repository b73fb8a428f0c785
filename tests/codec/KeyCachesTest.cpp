// The last key each thread keeps for bulk work is dropped by a wipe, at once in every thread, an idle
// one's included; results stay the same afterwards and while wipes come.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/FieldCiphers.h"
#include "codec/KeyCaches.h"

namespace qv {
namespace {

TEST(KeyCaches, AWipeDropsEveryThreadsLastKey) {
    const std::string password = "a record password";
    const std::string recordKey = "the record key";
    const std::string sealed = LongFieldCipher("a locked document", password, true, false);
    const std::string title = ShortFieldCipher("a title", recordKey, true);
    // The two ciphers above leave this thread holding a cached key.
    ASSERT_TRUE(ThreadHoldsCachedKey());

    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    // Each flag starts at its failing value, so a probe that never runs still fails the test.
    bool otherHeld = false, otherHeldAfter = true;
    std::string otherOpened;
    // Opens the sealed field to fill this thread's cache and reports under the lock. It then
    // blocks until stage 2 and probes again.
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
        // The wipe runs while the other thread sits in wait, touching no codec, so the wipe must
        // reach that thread's cache from outside it.
        changed.wait(lock, [&] { return stage == 1; });
        WipeKeyCaches();
        EXPECT_FALSE(ThreadHoldsCachedKey()) << "the wiping thread keeps a key";
        // Stage 2 is set while the lock is held, so the other thread cannot get past its wait
        // before the wipe has finished.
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
    // Using the ciphers again refills this thread's cache, and the next wipe clears it.
    EXPECT_TRUE(ThreadHoldsCachedKey());
    WipeKeyCaches();
    EXPECT_FALSE(ThreadHoldsCachedKey());
}

// A thread that used both caches and then waits, touching no codec, keeps neither key past a wipe:
// what the probe reads is what that thread's memory holds.
TEST(KeyCaches, AnIdleThreadKeepsNoKeyPastAWipe) {
    const std::string password = "an idle thread's record password";
    const std::string recordKey = "an idle thread's record key";
    const std::string sealed = LongFieldCipher("a locked document", password, true, false);
    // Drops what this thread cached while sealing, so the probes below see only the idle thread's
    // own keys.
    WipeKeyCaches();

    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    // heldAfter starts true so that a thread which never probes fails the test.
    bool heldBefore[2] = {false, false}, heldAfter[2] = {true, true};
    std::thread idle([&] {
        const std::string opened = LongFieldCipher(sealed, password, false, false);
        const std::string title = ShortFieldCipher("a title", recordKey, true);
        std::unique_lock lock(mutex);
        // The probe is asked about a specific key, so each of the two caches is checked for its
        // own key.
        heldBefore[0] = ThreadHoldsCachedKey(password);
        heldBefore[1] = ThreadHoldsCachedKey(recordKey);
        stage = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return stage == 2; });
        heldAfter[0] = ThreadHoldsCachedKey(password);
        heldAfter[1] = ThreadHoldsCachedKey(recordKey);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stage == 1; });
        WipeKeyCaches();
        stage = 2;
    }
    changed.notify_all();
    idle.join();
    EXPECT_TRUE(heldBefore[0] && heldBefore[1]) << "the probe does not see the thread's keys";
    EXPECT_FALSE(heldAfter[0]) << "the record password's key stays in the idle thread";
    EXPECT_FALSE(heldAfter[1]) << "the record key's field byte stays in the idle thread";
}

// Wipes that come while other threads decipher change none of their results.
TEST(KeyCaches, WipesAmidBulkWorkChangeNoResult) {
    const std::string password = "a bulk record password";
    const std::string recordKey = "a bulk record key";
    auto text = [](int i) { return "field " + std::to_string(i); };
    std::vector<std::string> sealed, titles;
    for (int i = 0; i < 40; ++i) {
        // Even fields are compressed, and the flag must match again when they are opened below.
        sealed.push_back(LongFieldCipher(text(i), password, true, i % 2 == 0));
        titles.push_back(ShortFieldCipher(text(i), recordKey, true));
    }
    constexpr int kWorkers = 3;
    std::atomic<int> finished{0};
    // Each worker counts into its own slot, so no counter is shared between threads.
    std::vector<int> wrong(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int k = 0; k < kWorkers; ++k) {
        workers.emplace_back([&, k] {
            for (int round = 0; round < 25; ++round) {
                for (int i = 0; i < 40; ++i) {
                    if (LongFieldCipher(sealed[i], password, false, i % 2 == 0) != text(i)) ++wrong[k];
                    if (ShortFieldCipher(titles[i], recordKey, false) != text(i)) ++wrong[k];
                }
            }
            ++finished;
        });
    }
    // Wipes at least once and keeps wiping until every worker is done, so wipes land between and
    // during their calls.
    do {
        WipeKeyCaches();
    } while (finished.load() < kWorkers);
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(wrong, std::vector<int>(kWorkers, 0));
    // Since sealing, the main thread has only wiped, so it holds no key.
    EXPECT_FALSE(ThreadHoldsCachedKey());
}

}  // namespace
}  // namespace qv
