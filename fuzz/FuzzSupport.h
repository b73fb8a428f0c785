// What the fuzz targets share: a check that aborts with its reason (so libFuzzer keeps the input),
// a private folder for the run, and a reader of the input's pieces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace qv::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

#define QV_FUZZ_CHECK(condition)                                            \
    do {                                                                    \
        if (!(condition)) ::qv::fuzz::Fail(#condition, __FILE__, __LINE__); \
    } while (false)

// One folder per process, made once under the temporary folder and removed at exit.
inline const std::filesystem::path& RunFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quivra-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(RunFolder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Splits the input into pieces at a separator byte sequence, front to back.
class Pieces {
public:
    Pieces(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
    std::string_view Next() {
        const size_t at = rest_.find(kSeparator);
        const std::string_view piece = rest_.substr(0, at);
        rest_ = at == std::string_view::npos ? std::string_view() : rest_.substr(at + kSeparator.size());
        return piece;
    }
    std::string_view Rest() const { return rest_; }
    bool Empty() const { return rest_.empty(); }

private:
    static constexpr std::string_view kSeparator = "\x01\x01";
    std::string_view rest_;
};

}  // namespace qv::fuzz
