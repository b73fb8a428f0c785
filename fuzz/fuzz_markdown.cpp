// Markdown rendering of any text: never reads past the input, ignores what follows a zero byte,
// and gives the same HTML for the same text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "codec/MarkdownRendering.h"
#include "codec/Text.h"
#include "fuzz/FuzzSupport.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size heap copy: AddressSanitizer sees any read beyond the caller's bytes.
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    const std::string_view view(exact.get(), size);
    const std::string html = MarkdownToHtml(view);
    QV_FUZZ_CHECK(html == MarkdownToHtml(std::string(view) + std::string("\0tail", 5)));
    if (UntilFirstZero(view).empty()) QV_FUZZ_CHECK(html.empty());
    return 0;
}
