// One-shot zstd frames with the content size in the header: unpacking relies on it.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

// Empty on failure.
std::vector<uint8_t> ZstdPack(const uint8_t* bytes, int32_t n);
// Empty on failure, on a frame without recorded size, and on trailing garbage.
std::vector<uint8_t> ZstdUnpack(const uint8_t* bytes, uint32_t n);

}  // namespace qv
