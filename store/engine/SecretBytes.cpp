#include "store/engine/SecretBytes.h"

#include <string.h>

namespace qv {

void WipeBytes(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

bool SameBytes(std::string_view a, std::string_view b) noexcept {
    // The lengths of keys are no secret worth hiding; their contents are compared whole.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

SecretBytes SecretUtf8Of(const Text& text) {
    std::string bytes;
    bytes.reserve(Utf8LengthOfUtf16(text));
    AppendUtf8Of(text, bytes);
    return SecretBytes(std::move(bytes));
}

}  // namespace qv
