// The stored UiState block: any block decodes to settings within their ranges, what is saved
// loads back the same, and a block of another size changes nothing.
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <cstdint>
#include <string>

#include "app/settings/SettingsFile.h"
#include "fuzz/FuzzSupport.h"

using namespace qv;

namespace {

bool Same(const QvUiState& a, const QvUiState& b) {
    return EncodeUiStateBlock(a) == EncodeUiStateBlock(b) && a.tagTitle == b.tagTitle && a.path == b.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));

    // The block alone: exactly 56 bytes round-trip, any other size leaves the state as it was.
    QvUiState decoded;
    const QvUiState defaults;
    DecodeUiStateBlock(block, &decoded);
    if (size == QvUiState::kBlockSize)
        QV_FUZZ_CHECK(EncodeUiStateBlock(decoded) == block);
    else
        QV_FUZZ_CHECK(Same(decoded, defaults));

    // Through the settings file, stored with its digest (so it is taken) or as the bare input.
    const QByteArray digested = QCryptographicHash::hash(block, QCryptographicHash::Md5) + block;
    const QByteArray value = size % 2 ? block : digested.toHex().toUpper();
    const std::string path = (fuzz::RunFolder() / "state.ini").string();
    fuzz::WriteFile(path, "[option]\r\nUiState=" + value.toStdString() + "\r\n[Config]\r\nTagTitle=t\r\n");
    SettingsFile file(QString::fromStdString(path));
    QvUiState loaded;
    file.LoadSaveUiState(loaded, true);
    QV_FUZZ_CHECK(static_cast<uint32_t>(loaded.colorScheme) < 8);
    QV_FUZZ_CHECK(loaded.docFontSize >= 1 && loaded.docFontSize <= 300);
    QV_FUZZ_CHECK(file.LoadSaveUiState(loaded, false));
    QvUiState again;
    file.LoadSaveUiState(again, true);
    QV_FUZZ_CHECK(Same(again, loaded));
    return 0;
}
