/*
 * Draws random bytes from an mbed TLS CTR-DRBG that each call builds, seeds from the mbed TLS
 * entropy collector with the build's personalisation string, and frees on return, so no generator
 * state outlives a call or is shared between threads.
 */
#include "codec/RandomBytes.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include "BuildSettings.h"

namespace qv {

namespace {

struct Generator {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    Generator() {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
    }
    ~Generator() {
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
};

}  // namespace

void RandomBytes(uint8_t* out, size_t n) { (void)TryRandomBytes(out, n); }

bool TryRandomBytes(uint8_t* out, size_t n) {
    // A request for no bytes succeeds; a null buffer with bytes wanted fails without drawing.
    if (out == nullptr || n == 0) return n == 0;
    Generator g;
    const auto* personalisation = reinterpret_cast<const unsigned char*>(settings::kDrbgPersonalisation);
    if (mbedtls_ctr_drbg_seed(&g.drbg, mbedtls_entropy_func, &g.entropy, personalisation,
                              sizeof(settings::kDrbgPersonalisation) - 1) != 0)
        return false;
    return mbedtls_ctr_drbg_random(&g.drbg, out, n) == 0;
}

}  // namespace qv
