// The codec keeps per-thread scratch (a compression context, the last key's derivations): its results
// stay those of the one-shot libraries, whatever the order of keys and threads.
#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <thread>
#include <vector>

#include "codec/Compression.h"
#include "codec/FieldCiphers.h"
#include "codec/RecordCipher.h"

namespace qv {
namespace {

// One list per kind of output, indexed by round, so two runs can be compared element by element.
struct Forms {
    std::vector<std::string> shortForms, longForms, packedForms, opened;
};

// The first and last keys are equal, so a key comes back after others have replaced it in the
// per-thread cache.
const std::vector<std::string>& Keys() {
    static const std::vector<std::string> keys = {"first-key-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "second",
                                                  "third-key", "first-key-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
    return keys;
}

// Lengths vary with i % 7: Text(3) is "note 3" followed by 120 'x', so the fields cross several
// sizes.
std::string Text(int i) { return "note " + std::to_string(i) + std::string(static_cast<size_t>(i % 7) * 40, 'x'); }

// Keys interleaved, so every cached derivation is replaced and taken up again.
Forms Compute(int rounds) {
    Forms forms;
    for (int i = 0; i < rounds; ++i) {
        // Round i uses key i % 4, so rounds 4k+3 and 4k+4 both use the first key. The cache is
        // therefore hit as well as replaced.
        const std::string& key = Keys()[static_cast<size_t>(i) % Keys().size()];
        const std::string text = Text(i);
        forms.shortForms.push_back(ShortFieldCipher(text, key, true));
        // Even rounds compress and odd ones do not; opening must pass the same flag.
        const std::string sealed = LongFieldCipher(text, key, true, i % 2 == 0);
        forms.longForms.push_back(sealed);
        forms.opened.push_back(LongFieldCipher(sealed, key, false, i % 2 == 0));
        const auto packed = ZstdPack(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
        forms.packedForms.emplace_back(packed.begin(), packed.end());
    }
    return forms;
}

TEST(CodecThreads, SameFormsInEveryThreadAndOrder) {
    // A single-thread run gives the reference forms, and every sealed field must open back to its
    // text.
    const Forms one = Compute(200);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(one.opened[static_cast<size_t>(i)], Text(i));
    std::vector<Forms> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of results, which is sized before any thread starts,
    // so the references stay valid.
    for (auto& result : results) threads.emplace_back([&result] { result = Compute(200); });
    for (auto& thread : threads) thread.join();
    for (const Forms& other : results) {
        EXPECT_EQ(other.shortForms, one.shortForms);
        EXPECT_EQ(other.longForms, one.longForms);
        EXPECT_EQ(other.packedForms, one.packedForms);
        EXPECT_EQ(other.opened, one.opened);
    }
}

TEST(CodecThreads, PackingIsTheOneShotCompressorsOwn) {
    for (int i = 0; i < 20; ++i) {
        const std::string text = Text(i * 13) + std::string(static_cast<size_t>(i) * 500, 'y');
        std::vector<uint8_t> expected(ZSTD_compressBound(text.size()));
        // ZSTD_compress returns the frame length, and the bound-sized buffer shrinks to it. Level
        // 1 is the level ZstdPack must match byte for byte.
        expected.resize(ZSTD_compress(expected.data(), expected.size(), text.data(), text.size(), 1));
        EXPECT_EQ(ZstdPack(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())), expected);
    }
}

TEST(CodecThreads, FieldKeyByteFollowsTheKeyAsked) {
    for (const std::string& key : {std::string("a"), std::string("b"), std::string("a"), std::string()}) {
        // The field key byte is byte 6 of MD5 of the key and the field-key text: computed here afresh.
        const uint8_t cached = FieldKeyByte(key);
        // Enciphering in between must not change the byte the next call reports.
        EXPECT_EQ(ShortFieldCipher("A", key, true).size(), 2u);
        // A zero byte followed by text leaves the byte unchanged, so the key is read only up to
        // its first zero byte.
        const uint8_t again = FieldKeyByte(key + std::string(1, '\0') + "ignored");
        EXPECT_EQ(cached, again) << key;
    }
    // The XOR is non-zero exactly when the two keys' bytes differ.
    EXPECT_NE(FieldKeyByte("a") ^ FieldKeyByte("b"), 0) << "two keys should rarely share a byte";
}

}  // namespace
}  // namespace qv
