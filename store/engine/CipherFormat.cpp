#include "store/engine/CipherFormat.h"

#include <sqlite3.h>

#include <cctype>

#include "store/engine/SqliteConnection.h"

namespace qv {

namespace {

struct CipherSetting {
    const char* pragma;
    const char* value;  // also the engine's answer when the setting is read back
    int sinceMajor;     // SQLCipher 3 has SHA-1 built in and knows no pragma to choose the algorithms
};

constexpr CipherSetting kStoredFormat[] = {
    {"cipher_page_size", "1024", 3},
    {"kdf_iter", "64000", 3},
    {"cipher_use_hmac", "1", 3},
    {"cipher_hmac_algorithm", "HMAC_SHA1", 4},
    {"cipher_kdf_algorithm", "PBKDF2_HMAC_SHA1", 4},
};

constexpr int kLowestMajor = 3;
constexpr int kHighestMajor = 4;

// The first column of the first row; empty when the statement answers no row.
std::string Answer(sqlite3* db, const std::string& sql) {
    Statement statement(db, sql);
    return statement.Step() ? statement.Text(0) : std::string();
}

}  // namespace

int CipherMajorVersion(const std::string& cipherVersion) {
    int major = 0;
    std::size_t at = 0;
    for (; at < cipherVersion.size() && std::isdigit(static_cast<unsigned char>(cipherVersion[at])); ++at) {
        if (major > 1000) return 0;
        major = major * 10 + (cipherVersion[at] - '0');
    }
    return at > 0 ? major : 0;
}

void ApplyCipherFormat(sqlite3* db, const std::string& schema) {
    // Asked of the engine that runs, not of the headers the build saw: a shared library may be
    // replaced under the program, and SQLCipher's header tells only the SQLite version.
    const std::string version = Answer(db, "PRAGMA cipher_version");
    const int major = CipherMajorVersion(version);
    if (major < kLowestMajor || major > kHighestMajor) {
        throw SqliteError(SQLITE_MISUSE, "SQLCipher " + (version.empty() ? std::string("(none)") : version) +
                                             " does not write the collection format (SQLCipher 3 or 4 does)");
    }
    for (const CipherSetting& setting : kStoredFormat) {
        if (setting.sinceMajor > major) continue;
        const std::string name = "PRAGMA " + schema + "." + setting.pragma;
        Answer(db, name + " = " + setting.value);
        // The engine ignores a setting it does not know, without a word.
        if (Answer(db, name) != setting.value) {
            throw SqliteError(SQLITE_MISUSE, std::string("SQLCipher ") + version + " does not take " + setting.pragma +
                                                 " = " + setting.value);
        }
    }
}

}  // namespace qv
