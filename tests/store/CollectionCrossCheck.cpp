// Writes and reads the known collection on this build's SQLCipher, so that collections can be carried
// between builds on different SQLCipher versions:
//   quivra_collection_crosscheck write PATH                  prints the digest of the stored rows
//   quivra_collection_crosscheck verify PATH PASSWORD DIGEST
//   quivra_collection_crosscheck change-password PATH OLD NEW  prints the digest afterwards
//   quivra_collection_crosscheck version                    prints the engine's cipher_version
// Exits 0 when everything is as written, 1 with the differences on stderr otherwise.
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "codec/Text.h"
#include "tests/store/KnownCollection.h"

namespace {

int Report(const qv::test::KnownCheck& check, const std::string& expectedDigest = {}) {
    std::vector<std::string> differences = check.differences;
    if (!expectedDigest.empty() && check.digest != expectedDigest) {
        differences.push_back("stored rows " + check.digest + " instead of " + expectedDigest);
    }
    for (const std::string& difference : differences) std::fprintf(stderr, "%s\n", difference.c_str());
    if (!differences.empty()) return 1;
    std::printf("%s\n", check.digest.c_str());
    return 0;
}

int PrintEngineVersion() {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int rc = 1;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        std::printf("%s\n", reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        rc = 0;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rc;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: quivra_collection_crosscheck write PATH | verify PATH PASSWORD DIGEST | "
                 "change-password PATH OLD NEW | version\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv::test;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "version" && argc == 2) return PrintEngineVersion();
    if (command == "write" && argc == 3) return Report(WriteKnownCollection(argv[2]));
    if (command == "verify" && argc == 5)
        return Report(CheckKnownCollection(argv[2], qv::Utf8ToUtf16(argv[3])), argv[4]);
    if (command == "change-password" && argc == 5) {
        return Report(ChangeKnownPassword(argv[2], qv::Utf8ToUtf16(argv[3]), qv::Utf8ToUtf16(argv[4])));
    }
    return Usage();
}
