// Applying any sync answer to a real collection: whatever ApplySync refuses leaves the collection's file
// exactly as it was and the config in memory untouched, and says why. "@0" to "@2" in the input stand for the
// identifiers of the collection's three records, so that answers can name them; an input that begins with
// "!" is applied as the answer to a request built first, so the versions sent are weighed too.
#include <cstdint>
#include <string>

#include "fuzz/CollectionFixture.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Collection collection;
    std::string answer(reinterpret_cast<const char*>(data), size);
    const bool afterRequest = !answer.empty() && answer[0] == '!';
    if (afterRequest) answer.erase(0, 1);
    for (size_t at = answer.find('@'); at != std::string::npos && at + 1 < answer.size();
         at = answer.find('@', at + 1)) {
        const char digit = answer[at + 1];
        if (digit >= '0' && digit <= '2') answer.replace(at, 2, collection.Uuids()[digit - '0']);
    }
    TDataModuleDb& db = collection.Db();
    if (afterRequest) QV_FUZZ_CHECK(!db.MakeSyncRequest().empty());
    const std::string before = collection.Bytes();
    const QvDbConfig config = db.GetConfig();
    collection.Prompt().shown = 0;
    if (db.ApplySync(answer)) {
        QV_FUZZ_CHECK(db.GetConfig().syncedAt > 0);
        db.ReloadRecords();
        collection.Reset();
        return 0;
    }
    QV_FUZZ_CHECK(collection.Bytes() == before);
    QV_FUZZ_CHECK(db.GetConfig().syncedAt == config.syncedAt && db.GetConfig().synced == config.synced);
    QV_FUZZ_CHECK(!db.Connection().InTransaction());
    QV_FUZZ_CHECK(collection.Prompt().shown == 1);
    return 0;
}
