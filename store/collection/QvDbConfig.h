// The configuration of the open collection, read from its config table at open.
#pragma once

#include <cstdint>

#include "codec/Text.h"
#include "store/engine/SecretBytes.h"

namespace qv {

struct QvDbConfig {
    Text server;  // data site of the chosen notebook
    Text token;   // account token; empty when signed out
    Text notebookUuid;
    Text notebookTitle;
    Text nickname;
    Text session;    // the wrapped collection key (43 characters)
    SecretText recordKey;  // derived from session at open; never stored; wiped when replaced or cleared
    std::int32_t createdAt = 0;
    std::int32_t dbVer = 0;
    std::int32_t synced = 0;    // 0 while local changes wait for sync
    std::int32_t syncedAt = 0;  // 0: never synced
    bool opened = false;

    // Every field emptied, the record key wiped where it lay.
    void Clear() { *this = QvDbConfig{}; }
};

}  // namespace qv
