#include "codec/Compression.h"

// ZSTD_findDecompressedSize is in the advanced section; the shared library exports it.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace qv {

namespace {

// One context per thread, made on first use and kept: a context per call cost more than compressing
// a short document. The output is the one-shot functions' own, byte for byte.
struct Contexts {
    ZSTD_CCtx* pack = nullptr;
    ZSTD_DCtx* unpack = nullptr;
    ~Contexts() {
        ZSTD_freeCCtx(pack);
        ZSTD_freeDCtx(unpack);
    }
};

Contexts& ThreadContexts() {
    thread_local Contexts contexts;
    return contexts;
}

}  // namespace

std::vector<uint8_t> ZstdPack(const uint8_t* bytes, int32_t n) {
    if (n < 0 || (bytes == nullptr && n > 0)) return {};
    try {
        const size_t capacity = ZSTD_compressBound(static_cast<size_t>(n));
        if (ZSTD_isError(capacity)) return {};
        // Compress straight into the result and shrink it, instead of a scratch copy.
        std::vector<uint8_t> out(capacity);
        Contexts& contexts = ThreadContexts();
        if (contexts.pack == nullptr) contexts.pack = ZSTD_createCCtx();
        if (contexts.pack == nullptr) return {};
        const size_t size = ZSTD_compressCCtx(contexts.pack, out.data(), capacity, bytes, static_cast<size_t>(n), 1);
        if (ZSTD_isError(size)) return {};
        out.resize(size);
        return out;
    } catch (...) {
        return {};
    }
}

std::vector<uint8_t> ZstdUnpack(const uint8_t* bytes, uint32_t n) {
    if (bytes == nullptr || n == 0) return {};
    const unsigned long long size = ZSTD_findDecompressedSize(bytes, n);
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size >= (1ULL << 32)) return {};
    if (size == 0) return {};
    try {
        std::vector<uint8_t> out(static_cast<size_t>(size));
        Contexts& contexts = ThreadContexts();
        if (contexts.unpack == nullptr) contexts.unpack = ZSTD_createDCtx();
        if (contexts.unpack == nullptr) return {};
        const size_t got = ZSTD_decompressDCtx(contexts.unpack, out.data(), out.size(), bytes, n);
        if (ZSTD_isError(got) || got != size) return {};
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace qv
