/*
 * Tests the zstd wrappers and small text helpers. ZstdPack must make frames that record their
 * content size. ZstdUnpack must refuse frames without that size, frames with trailing bytes, an
 * empty frame and missing data, yet join consecutive frames into one output. TrimSpaces,
 * ReplaceAllText and RandomBytes get edge-case tests.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "codec/Compression.h"
#include "codec/RandomBytes.h"
#include "codec/TextEdits.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

// Repeats a 13-character phrase and shifts every character up by 0, 1 or 2 in each new block of
// 1000 bytes, so long samples compress without being one repeat.
Bytes Sample(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("quivra notes "[i % 13] + (i / 1000) % 3);
    return b;
}

// Builds a valid frame that lacks a content size, the kind ZstdUnpack must refuse.
Bytes StreamingFrame(const Bytes& plain) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);  // as a stream that never knew its size
    Bytes out(ZSTD_compressBound(plain.size()) + 64);
    ZSTD_inBuffer in{plain.data(), plain.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    size_t rest = 0;
    // With ZSTD_e_end the call returns how much is still to flush. Looping until it returns 0
    // finishes the frame, and an error also ends the loop.
    do {
        rest = ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end);
    } while (rest != 0 && !ZSTD_isError(rest));
    ZSTD_freeCCtx(cctx);
    out.resize(o.pos);
    return out;
}

TEST(Zstd, RoundTripsAndRecordsTheContentSize) {
    for (const size_t n : {1u, 16u, 100000u}) {
        const Bytes plain = Sample(n);
        const Bytes packed = ZstdPack(plain.data(), static_cast<int32_t>(plain.size()));
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(ZSTD_getFrameContentSize(packed.data(), packed.size()), n);
        EXPECT_EQ(ZstdUnpack(packed.data(), static_cast<uint32_t>(packed.size())), plain) << n;
    }
}

TEST(Zstd, UnpackRefusesWhatItCannotSizeOrTrust) {
    const Bytes plain = Sample(300);
    const Bytes packed = ZstdPack(plain.data(), 300);

    const Bytes streaming = StreamingFrame(plain);
    ASSERT_EQ(ZSTD_getFrameContentSize(streaming.data(), streaming.size()), ZSTD_CONTENTSIZE_UNKNOWN);

    Bytes trailing = packed;
    trailing.push_back(0);
    Bytes damaged = packed;
    damaged[damaged.size() / 2] ^= 0xFF;
    // Packing zero bytes still makes a frame, and unpacking it must yield nothing.
    const Bytes emptyFrame = ZstdPack(plain.data(), 0);
    const Bytes oneByte = {packed[0]};

    for (const Bytes* bad : std::initializer_list<const Bytes*>{&streaming, &trailing, &oneByte, &emptyFrame})
        EXPECT_TRUE(ZstdUnpack(bad->data(), static_cast<uint32_t>(bad->size())).empty());
    EXPECT_TRUE(ZstdUnpack(packed.data(), 0).empty());
    EXPECT_TRUE(ZstdUnpack(nullptr, 10).empty());
    const Bytes fromDamaged = ZstdUnpack(damaged.data(), static_cast<uint32_t>(damaged.size()));
    // A flipped byte may not be detected, so the check only requires that the original never comes
    // back.
    EXPECT_TRUE(fromDamaged.empty() || fromDamaged != plain);
}

TEST(Zstd, TwoFramesUnpackJoined) {
    const Bytes a = Sample(50), b = Sample(70);
    Bytes both = ZstdPack(a.data(), 50);
    const Bytes second = ZstdPack(b.data(), 70);
    both.insert(both.end(), second.begin(), second.end());
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    // The output is the two inputs one after another, as if packed together.
    EXPECT_EQ(ZstdUnpack(both.data(), static_cast<uint32_t>(both.size())), joined);
}

// Only ' ' is trimmed: tab and newline stay, so "\ta " keeps its tab.
TEST(TrimSpaces, OnlyAsciiSpaces) {
    const std::pair<std::string, std::string> cases[] = {
        {"   a  ", "a"}, {"\ta ", "\ta"}, {"     ", ""}, {"", ""}, {" a b ", "a b"}, {"\n ", "\n"},
    };
    // Each pair is copied, so TrimSpaces edits a copy and the table stays unchanged.
    for (auto [in, out] : cases) {
        TrimSpaces(in);
        EXPECT_EQ(in, out);
    }
}

// Each search resumes past the inserted text. "aaa" with a→aa gives six a's, and removing "ab"
// from "aabb" leaves the newly formed "ab" alone.
TEST(ReplaceAllText, NeverSearchesInsertedText) {
    struct Case {
        std::string text, pattern, replacement, result;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"aabb", "ab", "", "ab"},   {"a\tb\t", "\t", " ", "a b "},
        {"It's", "'", "", "Its"},     {"none", "x", "y", "none"}, {"abab", "ab", "ba", "baba"},
    };
    for (auto c : cases) {
        ReplaceAllText(c.text, c.pattern, c.replacement);
        EXPECT_EQ(c.text, c.result);
    }
}

TEST(RandomBytes, TwoDrawsDiffer) {
    uint8_t a[32] = {}, b[32] = {};
    RandomBytes(a, sizeof a);
    RandomBytes(b, sizeof b);
    EXPECT_NE(Bytes(a, a + 32), Bytes(b, b + 32));
    // An all-zero result would point to a buffer that was never filled.
    EXPECT_NE(Bytes(a, a + 32), Bytes(32, 0));
}

}  // namespace
}  // namespace qv
