// The decoders of stored fields on any input: the record cipher's deciphering, the short and
// long field ciphers and the session-key unwrapping. Each result is in range, and enciphering
// then deciphering gives the input back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/ByteEncodings.h"
#include "codec/CollectionKey.h"
#include "codec/FieldCiphers.h"
#include "codec/RecordCipher.h"
#include "codec/Text.h"
#include "fuzz/FuzzSupport.h"

using namespace qv;

namespace {

void RecordCipherBothWays(std::string_view input, std::string_view password, CipherType type) {
    const auto n = static_cast<int32_t>(input.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    // Deciphering foreign bytes: false, or a length within what was deciphered.
    std::vector<uint8_t> plain(input.size() + 1);
    int32_t length = -7;
    if (RecordCipher(bytes, n, plain.data(), &length, password, false, type)) {
        QV_FUZZ_CHECK(length > 0 && length <= n);
    } else {
        QV_FUZZ_CHECK(length == -7 || length == 0);
    }
    if (n == 0) return;
    std::vector<uint8_t> sealed(static_cast<size_t>(AesPaddedLength(n)) + 4, 0);
    int32_t sealedLength = 0;
    QV_FUZZ_CHECK(RecordCipher(bytes, n, sealed.data(), &sealedLength, password, true, type));
    // Under an empty password both ways are plain copies.
    QV_FUZZ_CHECK(UntilFirstZero(password).empty() ? sealedLength == n
                                                   : sealedLength % 16 == 0 || sealedLength % 16 == 4);
    std::vector<uint8_t> back(static_cast<size_t>(sealedLength));
    int32_t backLength = 0;
    QV_FUZZ_CHECK(RecordCipher(sealed.data(), sealedLength, back.data(), &backLength, password, false, type));
    QV_FUZZ_CHECK(backLength == n && std::memcmp(back.data(), bytes, input.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Pieces pieces(data, size);
    const std::string key(UntilFirstZero(pieces.Next()));
    const std::string_view input = pieces.Rest();
    const std::string_view text = UntilFirstZero(input);

    RecordCipherBothWays(input, key, size % 2 == 0 ? kCipherLongFields : kCipherKeys);

    // Short fields: any stored text deciphers to something; 1 to 999 bytes come back.
    (void)ShortFieldCipher(input, key, false);
    if (!text.empty() && text.size() < 1000)
        QV_FUZZ_CHECK(ShortFieldCipher(ShortFieldCipher(text, key, true), key, false) == text);

    // Long fields, with and without compression.
    for (const bool compress : {false, true}) {
        (void)LongFieldCipher(input, key, false, compress);
        const std::string stored = LongFieldCipher(text, key, true, compress);
        QV_FUZZ_CHECK(LongFieldCipher(stored, key, false, compress) == text);
    }

    // A session key from a peer: empty, or a 32-byte key in its 43-character form.
    const std::string unwrapped = UnwrapSessionKey(input);
    QV_FUZZ_CHECK(unwrapped.empty() || Base64UrlDecode(unwrapped).size() == 32);
    return 0;
}
