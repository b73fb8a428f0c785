// CSV export and import of the open collection.
#include <cstring>
#include <string>
#include <vector>

#include "store/collection/TDataModuleDb.h"
#include "store/csv/QvImportData.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/AvailableMemory.h"

namespace qv {

namespace {

Text Number(size_t value) { return Utf8ToUtf16(std::to_string(value)); }

}  // namespace

// The checks run in a fixed order: no collection open, then bulk work under way, then the path
// naming the collection. The first check that applies shows its message and stops the rest.
bool TDataModuleDb::CsvFileRefused(const Text& path, const Text& isCollection) {
    if (!IsOpened()) {
        ShowError(ErrorKeyOf(kErrNoDatabaseOpened));
        return true;
    }
    if (RefusedDuringBulkWork()) {
        return true;
    }
    // An export would put the CSV file in the collection's place while the store goes on writing
    // it; an import would read no CSV file and take away the lock the collection is held under.
    if (HoldsFile(path)) {
        ShowMessage(isCollection, {path});
        return true;
    }
    return false;
}

bool TDataModuleDb::ExportRecords(const Text& path) {
    // Only an export refuses a temporary's name. Because the or short-circuits, that check runs
    // only after CsvFileRefused has let the path through.
    if (CsvFileRefused(path, kMsgExportIsCollection) || RefusedAsTemporaryName(path, Utf16ToUtf8(path))) {
        return false;
    }
    // bulkDepth_ stays raised until the return, failure reporting included, so every other write
    // is refused for as long as the work holds the transaction.
    const BulkWorkScope bulk(bulkDepth_);
    QvImportData data(connection_, config_.recordKey, sinks_.progress);
    if (data.ExportCsv(Utf16ToUtf8(path))) {
        return true;
    }
    const CsvExportFailure& failure = data.ExportFailure();
    // Each file refusal has a message of its own. kSystem adds the system's text for the saved
    // errno, and kNone means the file itself was not at fault, so the failure's detail text is
    // shown instead.
    switch (failure.file.kind) {
        case FileRefusal::kForeignLink:
            ShowMessage(kMsgExportLinkRefused, {path});
            break;
        case FileRefusal::kNotAFile:
            ShowMessage(kMsgExportNotAFile, {path});
            break;
        case FileRefusal::kReadOnly:
            ShowMessage(kMsgExportReadOnly, {path});
            break;
        case FileRefusal::kForeignFile:
            ShowMessage(kMsgExportForeignFile, {path});
            break;
        case FileRefusal::kAppeared:
            ShowMessage(kMsgExportAppeared, {path});
            break;
        case FileRefusal::kSystem:
            ShowMessage(kMsgExportFailed, {path, Utf8ToUtf16(std::strerror(failure.file.error))});
            break;
        case FileRefusal::kNone:
            ShowMessage(kMsgExportFailed, {path, Utf8ToUtf16(failure.detail)});
            break;
    }
    return false;
}

void TDataModuleDb::ShowImportFailure(const Text& path, const CsvImportFailure& failure) {
    const Text line = Number(failure.line);
    switch (failure.kind) {
        case CsvFailure::kNone:
        // Returns without a message: the counts already tell that every row was skipped.
        case CsvFailure::kNoRow:  // the counts say it: the workbench shows them
            return;
        case CsvFailure::kUnreadable:
            ShowMessage(kMsgImportUnreadable, {path, Utf8ToUtf16(std::strerror(failure.file.error))});
            return;
        case CsvFailure::kNotAFile:
            ShowMessage(kMsgImportNotAFile, {path});
            return;
        case CsvFailure::kTooLarge:
            ShowMessage(kMsgImportTooLarge, {path, Utf8ToUtf16(SizeText(failure.bytes))});
            return;
        case CsvFailure::kLayout:
            ShowMessage(kMsgImportUnknownLayout, {path});
            return;
        case CsvFailure::kOpenQuote:
            ShowMessage(kMsgImportOpenQuote, {line});
            return;
        case CsvFailure::kBadNumber:
            ShowMessage(kMsgImportBadNumber, {line, Number(failure.column)});
            return;
        case CsvFailure::kDatabase:
            // A line above zero names the row the engine refused. A line of zero is a failure
            // outside any row, such as one at the end.
            if (failure.line > 0) {
                ShowMessage(kMsgImportRowFailed, {line, Utf8ToUtf16(failure.detail)});
            } else {
                ShowMessage(kMsgImportFailed, {Utf8ToUtf16(failure.detail)});
            }
            return;
    }
}

bool TDataModuleDb::ImportRecords(const Text& path, CsvImportCounts* counts) {
    // Counts are reset first, so an import refused before it starts reports zero rows.
    if (counts != nullptr) {
        *counts = {};
    }
    if (CsvFileRefused(path, kMsgImportIsCollection)) {
        return false;
    }
    const BulkWorkScope bulk(bulkDepth_);
    QvImportData data(connection_, config_.recordKey, sinks_.progress);
    const bool imported = data.ImportCsv(Utf16ToUtf8(path));
    // Counts are copied even when the import fails, so the caller sees how far it got.
    if (counts != nullptr) {
        *counts = data.Counts();
    }
    if (!imported) {
        ShowImportFailure(path, data.ImportFailure());
        return false;
    }
    // Only the flag in memory is cleared here; this method writes no config row itself.
    config_.synced = 0;
    return true;
}

}  // namespace qv
