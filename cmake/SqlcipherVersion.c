/* Prints the version of the SQLCipher engine it is linked with, as the engine itself answers it. */
#include <sqlite3.h>
#include <stdio.h>

static int PrintFirst(void* unused, int count, char** values, char** names) {
    (void)unused;
    (void)names;
    if (count > 0 && values[0] != NULL) printf("%s", values[0]);
    return 0;
}

int main(void) {
    sqlite3* db = NULL;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
    const int rc = sqlite3_exec(db, "PRAGMA cipher_version", PrintFirst, NULL, NULL);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
