// Long fields against the raw work on the same bytes (zstd level 1, AES-256-CBC
// over the padded length, Base64url), in one run; the summary prints the ratios.
#include <benchmark/benchmark.h>
#include <mbedtls/aes.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/ByteEncodings.h"
#include "codec/FieldCiphers.h"
#include "codec/TitleDerivation.h"

namespace {

// Passed to every codec cipher call, so each encipher run and its decipher run work under one key.
const std::string kKey = "kq3V0d_Zm8rT2bYx5Lw9Hc1Ne7Pu4Sj6Ga0Fi2Ro8Ek";
// The raw floor uses these 32 bytes directly as its AES-256 key, with no derivation from kKey.
const uint8_t kAesKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// Text with the redundancy of real notes: words from a small vocabulary, in lines.
std::string Document(size_t size) {
    static const char* const words[] = {"note",   "password", "account",   "meeting", "the",   "of",
                                        "server", "login",    "quarterly", "report",  "draft", "remember",
                                        "to",     "call",     "bank",      "2024"};
    std::string doc;
    // A fixed seed makes the text the same on every run, so the codec and raw benchmarks of one
    // size cipher identical bytes.
    uint32_t state = 12345;
    while (doc.size() < size) {
        // A linear congruential step; the unsigned arithmetic wraps modulo 2^32.
        state = state * 1103515245u + 12345u;
        // The upper bits pick one of the 16 words, so the index stays within 0..15.
        doc += words[(state >> 16) % 16];
        doc += (state >> 8) % 11 == 0 ? '\n' : ' ';
    }
    // The last word can overshoot. For example, a text that reaches 1027 characters is cut back to
    // 1024, possibly in mid-word.
    doc.resize(size);
    return doc;
}

// One AES-256-CBC pass of the raw library under the fixed key and IV.
void RawAesCbc(int mode, const uint8_t* in, uint8_t* out, size_t length) {
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    // CBC decryption needs the decryption key schedule, so the key is set according to the
    // direction.
    if (mode == MBEDTLS_AES_ENCRYPT) {
        mbedtls_aes_setkey_enc(&aes, kAesKey, 256);
    } else {
        mbedtls_aes_setkey_dec(&aes, kAesKey, 256);
    }
    uint8_t iv[16];
    // The IV is copied on every pass because mbedtls_aes_crypt_cbc overwrites the IV buffer it is
    // given. Without the copy, repeated passes would start from different IVs.
    std::memcpy(iv, kIv, 16);
    // No padding is added here. The length must be a multiple of 16, and both callers round it
    // down or up to one. Encryption runs in place on one buffer.
    mbedtls_aes_crypt_cbc(&aes, mode, length, iv, in, out);
    mbedtls_aes_free(&aes);
}

std::string RawEncipher(const std::string& doc) {
    // The terminating NUL from c_str() is compressed along with the text. RawDecipher therefore
    // decompresses into plainSize + 1 bytes.
    const size_t payload = doc.size() + 1;
    std::vector<uint8_t> packed(ZSTD_compressBound(payload));
    const size_t size = ZSTD_compress(packed.data(), packed.size(), doc.c_str(), payload, 1);
    // Rounds up to the AES block: a size of 37 becomes 48, and 48 stays 48.
    const size_t padded = (size + 15) / 16 * 16;
    // The buffer is zero-filled, so the pad bytes are zeros. Four spare bytes hold the compressed
    // length.
    std::vector<uint8_t> sealed(padded + 4, 0);
    std::memcpy(sealed.data(), packed.data(), size);
    RawAesCbc(MBEDTLS_AES_ENCRYPT, sealed.data(), sealed.data(), padded);
    const auto length32 = static_cast<uint32_t>(size);
    // The true compressed length follows the ciphertext so that decipher knows where the zstd
    // frame ends inside the padding.
    std::memcpy(sealed.data() + padded, &length32, 4);  // little-endian host
    // When the size was already a block multiple, the length tail is left off. A size of 48
    // encodes 48 bytes; a size of 37 encodes 48 + 4 = 52.
    return qv::Base64UrlEncode(sealed.data(), static_cast<uint32_t>(padded == size ? padded : padded + 4));
}

std::string RawDecipher(const std::string& stored, size_t plainSize) {
    const auto sealed = qv::Base64UrlDecode(stored);
    // Rounding down recovers the ciphertext part: 52 bytes give 48, and 48 give 48.
    const size_t cipher = sealed.size() / 16 * 16;
    std::vector<uint8_t> packed(cipher);
    RawAesCbc(MBEDTLS_AES_DECRYPT, sealed.data(), packed.data(), cipher);
    uint32_t size = 0;
    // The length is copied only when a tail is present; otherwise the copy is of zero bytes.
    std::memcpy(&size, sealed.data() + cipher, sealed.size() > cipher ? 4 : 0);
    // No tail means the compressed size was exactly the ciphertext length.
    if (sealed.size() == cipher) size = static_cast<uint32_t>(cipher);
    std::string out(plainSize + 1, '\0');
    ZSTD_decompress(out.data(), out.size(), packed.data(), size);
    // Drops the NUL that was compressed with the text.
    out.resize(plainSize);
    return out;
}

void LongFieldEncipher(benchmark::State& state) {
    const std::string doc = Document(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qv::LongFieldCipher(doc, kKey, true, true));
    // Throughput counts plaintext bytes on both sides, so the codec and raw rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// This overload differs from the string overload only by its parameter, so the call below resolves
// to the string version.
void RawEncipher(benchmark::State& state) {
    const std::string doc = Document(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(RawEncipher(doc));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void LongFieldDecipher(benchmark::State& state) {
    const std::string doc = Document(static_cast<size_t>(state.range(0)));
    const std::string stored = qv::LongFieldCipher(doc, kKey, true, true);
    // The round trip is checked before timing. A skip set here stops the loop from running any
    // iterations.
    if (qv::LongFieldCipher(stored, kKey, false, true) != doc) state.SkipWithError("round trip failed");
    for (auto _ : state) benchmark::DoNotOptimize(qv::LongFieldCipher(stored, kKey, false, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void RawDecipher(benchmark::State& state) {
    const std::string doc = Document(static_cast<size_t>(state.range(0)));
    const std::string stored = RawEncipher(doc);
    if (RawDecipher(stored, doc.size()) != doc) state.SkipWithError("raw round trip failed");
    for (auto _ : state) benchmark::DoNotOptimize(RawDecipher(stored, doc.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void ShortFieldEncipher(benchmark::State& state) {
    const std::string title = "Quarterly report of the bank account";
    for (auto _ : state) benchmark::DoNotOptimize(qv::ShortFieldCipher(title, kKey, true));
}

void ShortFieldDecipher(benchmark::State& state) {
    const std::string stored = qv::ShortFieldCipher("Quarterly report of the bank account", kKey, true);
    for (auto _ : state) benchmark::DoNotOptimize(qv::ShortFieldCipher(stored, kKey, false));
}

void TitleFromDocument(benchmark::State& state) {
    const std::string doc = "# " + Document(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qv::TitleFromDocument(doc));
}

// Each pair runs at 1 KiB and 100 KiB with three repetitions and reports aggregates only. This
// yields the median run that RatioReporter looks for.
#define QV_PAIR(fn) BENCHMARK(fn)->Arg(1024)->Arg(100 * 1024)->MinTime(0.3)->Repetitions(3)->ReportAggregatesOnly(true)
QV_PAIR(LongFieldEncipher);
QV_PAIR(RawEncipher);
QV_PAIR(LongFieldDecipher);
QV_PAIR(RawDecipher);
// These runs have no raw counterpart, so no ratio is printed for them.
BENCHMARK(ShortFieldEncipher);
BENCHMARK(ShortFieldDecipher);
BENCHMARK(TitleFromDocument)->Arg(1024)->Arg(100 * 1024);

// Keeps the median of each paired run and prints codec/raw at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* op : {"Encipher", "Decipher"}) {
            // These strings must match the QV_PAIR arguments; 100 * 1024 is 102400.
            for (const char* size : {"1024", "102400"}) {
                const auto codec = medians_.find(std::string("LongField") + op + "/" + size);
                const auto raw = medians_.find(std::string("Raw") + op + "/" + size);
                // A pair is skipped when either median is missing, for example after filtering, or
                // when the raw time is not positive, which guards the division.
                if (codec == medians_.end() || raw == medians_.end() || raw->second <= 0) continue;
                // For example, a codec median of 130 us against a raw median of 100 us prints
                // 1.30, exactly at the limit. The target is shown only for 100 KiB.
                std::printf("ratio LongFieldCipher %s %s bytes: %.2f (codec %.1f us, raw %.1f us)%s\n", op, size,
                            codec->second / raw->second, codec->second / 1000, raw->second / 1000,
                            std::string(size) == "102400" ? ", target <= 1.30" : "");
            }
        }
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown flags that are left after Initialize end the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    // The custom reporter replaces the default console output and still prints everything the
    // console prints.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
