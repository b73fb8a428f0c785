/*
 * Holds the SQL text that lays out a new store and brings an older one up to date, meant to run as
 * scripts through ExecuteScript, which prepares and runs one statement after another and binds
 * each named parameter from one set. The table definitions shared by both scripts come from one
 * macro each, so a table added by the update matches the one a new file gets. Each script switches
 * foreign keys off, does its work in one transaction, then switches them back on.
 */
#include "store/engine/StoreSchema.h"

namespace qv {

// Unix seconds as text from SQLite's clock; the parentheses let it stand as a column DEFAULT,
// which takes an expression only in parentheses, and INTEGER columns store it as a number.
#define QV_NOW "(strftime('%s','now'))"

// Pasted into both scripts after "CREATE TABLE" or "CREATE TABLE IF NOT EXISTS", so it begins with
// the table's name.
#define QV_RECORD_BACKUPS_TABLE                             \
    "record_backups ("                                      \
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"                 \
    "uuid CHAR(22) NOT NULL,"                               \
    "created_at INTEGER NOT NULL DEFAULT " QV_NOW ","       \
    "doc_size INT NOT NULL DEFAULT 0,"                      \
    "doc_compressed TINYINT NOT NULL DEFAULT 0,"            \
    "record_md5 VARCHAR(22) NOT NULL DEFAULT '',"           \
    "password_mask VARCHAR(22) NOT NULL DEFAULT '',"        \
    "title VARCHAR(300) NOT NULL DEFAULT '',"               \
    "password_tip VARCHAR(150) NOT NULL DEFAULT '',"        \
    "url_account VARCHAR(150) NOT NULL DEFAULT '',"         \
    "url_password VARCHAR(150) NOT NULL DEFAULT '',"        \
    "doc TEXT)"

// One row per uuid, since uuid is the primary key; visited_at defaults to the moment of insertion.
#define QV_VISITS_TABLE                                     \
    "visits ("                                              \
    "uuid CHAR(22) PRIMARY KEY NOT NULL,"                   \
    "visited_at INTEGER NOT NULL DEFAULT " QV_NOW ")"

const char kCreateDbScript[] =
    "PRAGMA foreign_keys = OFF;"
    "BEGIN TRANSACTION;"
    "CREATE TABLE config ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "type INT DEFAULT 0,"
    "name VARCHAR(60) UNIQUE NOT NULL DEFAULT '',"
    "value VARCHAR(255) NOT NULL DEFAULT '');"
    "CREATE TABLE deletes ("
    "uuid CHAR(22) PRIMARY KEY NOT NULL,"
    "type TINYINT NOT NULL DEFAULT 0,"
    "deleted_at INTEGER NOT NULL DEFAULT " QV_NOW ");"
    "CREATE TABLE " QV_VISITS_TABLE ";"
    "CREATE TABLE records ("
    "uuid CHAR(22) PRIMARY KEY NOT NULL,"
    "created_at INTEGER NOT NULL DEFAULT " QV_NOW ","
    "doc_size INT NOT NULL DEFAULT 0,"
    "synced TINYINT NOT NULL DEFAULT 0,"
    "doc_compressed TINYINT NOT NULL DEFAULT 0,"
    "record_md5 VARCHAR(22) NOT NULL DEFAULT '',"
    "password_mask VARCHAR(22) NOT NULL DEFAULT '',"
    "title VARCHAR(300) NOT NULL DEFAULT '',"
    "password_tip VARCHAR(150) NOT NULL DEFAULT '',"
    "url_account VARCHAR(150) NOT NULL DEFAULT '',"
    "url_password VARCHAR(150) NOT NULL DEFAULT '',"
    "doc TEXT);"
    "CREATE TABLE " QV_RECORD_BACKUPS_TABLE ";"
    "CREATE TABLE tags ("
    "uuid CHAR(22) PRIMARY KEY NOT NULL,"
    "synced TINYINT NOT NULL DEFAULT 0,"
    "counts INT NOT NULL DEFAULT 0,"
    "title VARCHAR(150) UNIQUE NOT NULL DEFAULT '');"
    "CREATE TABLE record_headers ("
    "uuid CHAR(22) PRIMARY KEY NOT NULL,"
    "created_at INTEGER NOT NULL DEFAULT " QV_NOW ","
    "visited_at INTEGER NOT NULL DEFAULT 0,"
    "synced TINYINT NOT NULL DEFAULT 0,"
    "locked TINYINT NOT NULL DEFAULT 0,"
    "favorited TINYINT NOT NULL DEFAULT 0,"
    "open_url_key TINYINT NOT NULL DEFAULT 0,"
    "paste_key TINYINT NOT NULL DEFAULT 0,"
    "browser TINYINT NOT NULL DEFAULT 0,"
    "tags VARCHAR(600) NOT NULL DEFAULT '',"
    "title VARCHAR(300) NOT NULL DEFAULT '',"
    "titleex VARCHAR(300) NOT NULL DEFAULT '',"
    "url VARCHAR(600) NOT NULL DEFAULT '',"
    "urlex VARCHAR(600) NOT NULL DEFAULT '');"
    "CREATE INDEX searchs_idx_record_md5 ON records (record_md5);"
    "CREATE INDEX searchs_idx_tsearch ON record_headers (titleex);"
    "CREATE INDEX searchs_idx_usearch ON record_headers (urlex);"
    "CREATE INDEX backups_idx_uuid ON record_backups (uuid);"
    "CREATE UNIQUE INDEX visits_idx_uuid ON visits (uuid);"
    "INSERT INTO config (type, name, value) VALUES (0, 'created_at', " QV_NOW ");"
    "INSERT INTO config (type, name, value) VALUES (0, 'synced_at', '0');"
    "INSERT INTO config (type, name, value) VALUES (0, 'synced', '0');"
    "INSERT INTO config (type, name, value) VALUES (0, 'db_ver', :db_ver);"
    "INSERT INTO config (type, name, value) VALUES (1, 'qvsession', :qvsession);"
    "INSERT INTO config (type, name, value) VALUES (1, 'server', '');"
    "INSERT INTO config (type, name, value) VALUES (1, 'qvtoken', '');"
    "INSERT INTO config (type, name, value) VALUES (1, 'notebook_uuid', '');"
    "INSERT INTO config (type, name, value) VALUES (1, 'notebook_title', '');"
    "INSERT INTO config (type, name, value) VALUES (1, 'nickname', '');"
    "COMMIT;"
    "PRAGMA foreign_keys = ON;";

// Every statement is guarded by IF NOT EXISTS, so running it on a file that already has backups
// and visits changes nothing, and it needs no parameters.
const char kUpdateDbScript[] =
    "PRAGMA foreign_keys = OFF;"
    "BEGIN TRANSACTION;"
    "CREATE TABLE IF NOT EXISTS " QV_RECORD_BACKUPS_TABLE ";"
    "CREATE INDEX IF NOT EXISTS backups_idx_uuid ON record_backups (uuid);"
    "CREATE TABLE IF NOT EXISTS " QV_VISITS_TABLE ";"
    "CREATE UNIQUE INDEX IF NOT EXISTS visits_idx_uuid ON visits (uuid);"
    "COMMIT;"
    "PRAGMA foreign_keys = ON;";

}  // namespace qv
