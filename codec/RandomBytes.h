// Random bytes from a generator seeded afresh for every call; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// On a seeding failure the buffer keeps what the caller put there.
void RandomBytes(uint8_t* out, size_t n);
// The same draw, telling whether the generator could be seeded and drawn from.
bool TryRandomBytes(uint8_t* out, size_t n);

}  // namespace qv
