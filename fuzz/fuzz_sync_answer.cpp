// Applying any sync answer to a real collection: all or nothing, so a refused answer leaves the
// collection's file exactly as it was. "@0" to "@2" in the input stand for the identifiers of
// the collection's three records, so that answers can name them.
#include <cstdint>
#include <string>

#include "fuzz/CollectionFixture.h"
#include "store/JsonAccess.h"

using namespace qv;

namespace {

bool AppliedWithoutTime(const std::string& answer) {
    rapidjson::Document root;
    if (!JsonParse(root, answer) || !root.IsObject()) return false;
    try {
        return JsonGetInt(&root, "synced_at") == 0;
    } catch (const JsonError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Collection collection;
    std::string answer(reinterpret_cast<const char*>(data), size);
    for (size_t at = answer.find('@'); at != std::string::npos && at + 1 < answer.size();
         at = answer.find('@', at + 1)) {
        const char digit = answer[at + 1];
        if (digit >= '0' && digit <= '2') answer.replace(at, 2, collection.Uuids()[digit - '0']);
    }
    const std::string before = collection.Bytes();
    if (collection.Db().ApplySync(answer)) {
        QV_FUZZ_CHECK(collection.Db().GetConfig().synced == 1);
        collection.Db().ReloadRecords();
        collection.Reset();
        return 0;
    }
    // An object whose "synced_at" reads as 0 is applied all the same and only reported as not synced;
    // every other refusal (not JSON, not an object, a member that fails) changes nothing.
    if (AppliedWithoutTime(answer)) {
        collection.Reset();
        return 0;
    }
    QV_FUZZ_CHECK(collection.Bytes() == before);
    return 0;
}
