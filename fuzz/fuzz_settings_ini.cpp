// The workbench's settings file on any file: reading never fails but with the fallbacks, a key it
// writes reads back, every other key reads as it did before, and the recent list stays bounded.
#include <QString>
#include <cstdint>
#include <string>

#include "app/settings/SettingsFile.h"
#include "fuzz/FuzzSupport.h"

using namespace qv;

namespace {

bool OneLine(const QString& text) {
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) && !text.contains(QChar(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Pieces pieces(data, size);
    const std::string_view sectionBytes = pieces.Next();
    const std::string_view keyBytes = pieces.Next();
    const QString section = QString::fromUtf8(sectionBytes.data(), qsizetype(sectionBytes.size()));
    const QString key = QString::fromUtf8(keyBytes.data(), qsizetype(keyBytes.size()));
    const QString path = QString::fromStdString((fuzz::RunFolder() / "quivra.ini").string());
    fuzz::WriteFile(path.toStdString(), pieces.Rest());
    SettingsFile file(path);
    const QString fallback = QStringLiteral("\x02none");
    const QString before = file.ReadString(section, key, fallback);
    (void)file.ReadInteger(section, key, 7);
    (void)file.ReadBool(section, key, true);
    QV_FUZZ_CHECK(file.ReadRecentFiles().size() <= SettingsFile::kRecentCount);

    if (!file.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("value ä"))) return 0;
    QV_FUZZ_CHECK(file.ReadString(QStringLiteral("fuzz"), QStringLiteral("KEY")) == QStringLiteral("value ä"));
    const bool written = section.compare(QLatin1String("Fuzz"), Qt::CaseInsensitive) == 0 &&
                         key.compare(QLatin1String("Key"), Qt::CaseInsensitive) == 0;
    if (OneLine(section) && OneLine(key) && !written) QV_FUZZ_CHECK(file.ReadString(section, key, fallback) == before);
    return 0;
}
