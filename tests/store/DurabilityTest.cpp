// A save must be on the disk, not only in the system's cache, when it returns: a power loss after
// that keeps the record, and one during it leaves a journal that can roll the file back. Observed
// through a file layer that counts what the engine asks the disk to sync.
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>

#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

std::atomic<int> g_collectionSyncs{0};
std::atomic<int> g_journalSyncs{0};

// A file of the counting layer: the real file follows it in memory.
struct CountingFile {
    sqlite3_file base;
    std::atomic<int>* syncs;
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* g_real = nullptr;

sqlite3_file* RealOf(sqlite3_file* file) { return reinterpret_cast<CountingFile*>(file)->Real(); }

int Close(sqlite3_file* f) { return RealOf(f)->pMethods ? RealOf(f)->pMethods->xClose(RealOf(f)) : SQLITE_OK; }
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return RealOf(f)->pMethods->xRead(RealOf(f), p, n, o); }
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    return RealOf(f)->pMethods->xWrite(RealOf(f), p, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 n) { return RealOf(f)->pMethods->xTruncate(RealOf(f), n); }
int Sync(sqlite3_file* f, int flags) {
    if (auto* counter = reinterpret_cast<CountingFile*>(f)->syncs) ++*counter;
    return RealOf(f)->pMethods->xSync(RealOf(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* n) { return RealOf(f)->pMethods->xFileSize(RealOf(f), n); }
int Lock(sqlite3_file* f, int l) { return RealOf(f)->pMethods->xLock(RealOf(f), l); }
int Unlock(sqlite3_file* f, int l) { return RealOf(f)->pMethods->xUnlock(RealOf(f), l); }
int CheckReserved(sqlite3_file* f, int* r) { return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), r); }
int FileControl(sqlite3_file* f, int op, void* a) { return RealOf(f)->pMethods->xFileControl(RealOf(f), op, a); }
int SectorSize(sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); }
int Characteristics(sqlite3_file* f) { return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f)); }

// Version 1: no shared memory and no memory mapping, which a rollback journal under an exclusive
// lock does not need.
const sqlite3_io_methods kMethods = {1,    Close,  Read,          Write,       Truncate,   Sync,           FileSize,
                                     Lock, Unlock, CheckReserved, FileControl, SectorSize, Characteristics};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* counting = reinterpret_cast<CountingFile*>(file);
    counting->base.pMethods = nullptr;
    counting->syncs = nullptr;
    if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) && std::strstr(name, "durable.qvdbx") != nullptr)
        counting->syncs = &g_collectionSyncs;
    if (name != nullptr && (flags & SQLITE_OPEN_MAIN_JOURNAL) && std::strstr(name, "durable.qvdbx") != nullptr)
        counting->syncs = &g_journalSyncs;
    const int rc = g_real->xOpen(g_real, name, counting->Real(), flags, outFlags);
    if (rc == SQLITE_OK) counting->base.pMethods = &kMethods;
    return rc;
}

sqlite3_vfs* CountingVfs() {
    static sqlite3_vfs vfs = [] {
        g_real = sqlite3_vfs_find(nullptr);
        sqlite3_vfs copy = *g_real;
        copy.zName = "quivra-counting";
        copy.szOsFile = static_cast<int>(sizeof(CountingFile)) + g_real->szOsFile;
        copy.xOpen = Open;
        return copy;
    }();
    return &vfs;
}

class Durability : public StoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_vfs_register(CountingVfs(), 1), SQLITE_OK);
        StoreTest::SetUp();
    }
    void TearDown() override {
        StoreTest::TearDown();
        sqlite3_vfs_unregister(CountingVfs());
    }
};

TEST_F(Durability, ASaveIsSyncedToTheDiskBeforeItReturns) {
    OpenNew("durable.qvdbx");
    const Text uuid = Save(u"first version");
    g_collectionSyncs = 0;
    g_journalSyncs = 0;
    QvRecordEdit edit{uuid, u"", u"second version", u"", u"", u""};
    ASSERT_TRUE(db_.SaveRecord(edit));
    // The old pages reach the disk before the file is overwritten, and the new pages before the
    // journal that could undo them is emptied.
    EXPECT_GT(g_journalSyncs.load(), 0);
    EXPECT_GT(g_collectionSyncs.load(), 0);
}

}  // namespace
}  // namespace qv::test
