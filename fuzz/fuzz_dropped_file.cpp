// A dropped text file of any bytes: the encoding check gives one of its codes, and the text read
// has every line ended by CR LF and nothing else that ends a line.
#include <QString>
#include <cstdint>
#include <string>

#include "app/workbench/UiDrops.h"
#include "fuzz/FuzzSupport.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(kMaxDroppedFileSize)) return 0;
    const std::string path = (fuzz::RunFolder() / "dropped.txt").string();
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const QString name = QString::fromStdString(path);
    QV_FUZZ_CHECK(UiDrops::IsDroppableTextFile(name) == (size > 0));
    const int encoding = UiDrops::DetectFileEncoding(name);
    QV_FUZZ_CHECK(encoding == kEncodingAnsi || encoding == kEncodingUtf8 || encoding == kEncodingUtf8Bom ||
                  encoding == kEncodingUtf16Le || encoding == kEncodingUtf16Be || encoding == kEncodingNoBom);
    (void)UiDrops::IsUtf8(reinterpret_cast<const char*>(data), qint64(size));
    QString text = UiDrops::ReadTextFile(name);
    QV_FUZZ_CHECK(text.isEmpty() || text.endsWith(QLatin1String("\r\n")));
    text.remove(QLatin1String("\r\n"));
    QV_FUZZ_CHECK(!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')));
    return 0;
}
