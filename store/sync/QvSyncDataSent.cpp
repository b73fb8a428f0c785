#include "store/sync/QvSyncDataSent.h"

#include "codec/RecordCipher.h"
#include "store/engine/SqliteConnection.h"
#include "store/sync/SyncColumns.h"

namespace qv {

std::string SyncDigest(const Statement& row, const SyncRowKind& kind) {
    // Each value with its kind and length, so no two different rows give the same bytes.
    std::string bytes;
    int at = 0;
    for (const SyncColumn& column : kind.columns) {
        if (column.kind == SyncKind::kInteger) {
            bytes += 'i';
            bytes += std::to_string(row.Int64(at));
            bytes += ';';
        } else {
            const std::string_view text = row.TextView(at);
            bytes += 't';
            bytes += std::to_string(text.size());
            bytes += ':';
            bytes += text;
        }
        ++at;
    }
    return Md5Base64Url(bytes);
}

}  // namespace qv
