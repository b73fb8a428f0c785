// CSV export and import of the open collection.
#include "store/QvImportData.h"
#include "store/TDataModuleDb.h"

namespace qv {

bool TDataModuleDb::ExportRecords(const Text& path) {
    if (!IsOpened() || RefusedDuringBulkWork()) {
        return false;
    }
    // BulkWorkScope raises bulkDepth_ for the whole call, so other operations are refused while
    // the export runs.
    const BulkWorkScope bulk(bulkDepth_);
    QvImportData data(connection_, config_.recordKey, sinks_.progress);
    return data.ExportCsv(Utf16ToUtf8(path));
}

bool TDataModuleDb::ImportRecords(const Text& path, CsvImportCounts* counts) {
    // Zeroed first, so a refusal reports zero counts.
    if (counts != nullptr) {
        *counts = {};
    }
    if (!IsOpened() || RefusedDuringBulkWork()) {
        return false;
    }
    const BulkWorkScope bulk(bulkDepth_);
    QvImportData data(connection_, config_.recordKey, sinks_.progress);
    const bool imported = data.ImportCsv(Utf16ToUtf8(path));
    // Counts are filled even when the import fails, so a partial import is reported.
    if (counts != nullptr) {
        *counts = data.Counts();
    }
    if (!imported) {
        return false;
    }
    // Only the in-memory flag is cleared here; the config table is not written.
    config_.synced = 0;
    return true;
}

}  // namespace qv
