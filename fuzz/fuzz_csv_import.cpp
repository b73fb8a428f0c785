// CSV import of any file into a real collection: all or nothing, so a refused file leaves the
// collection's file exactly as it was, and an accepted one leaves a collection that still lists.
#include <cstdint>
#include <string>

#include "codec/Text.h"
#include "fuzz/CollectionFixture.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Collection collection;
    const std::filesystem::path file = fuzz::RunFolder() / "import.csv";
    fuzz::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string before = collection.Bytes();
    if (!collection.Db().ImportRecords(Utf8ToUtf16(file.string()))) {
        QV_FUZZ_CHECK(collection.Bytes() == before);
        return 0;
    }
    collection.Db().ReloadRecords();
    QV_FUZZ_CHECK(collection.Db().IsOpened());
    collection.Reset();
    return 0;
}
