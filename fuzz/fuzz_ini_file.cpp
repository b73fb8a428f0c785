// The one reader and writer of quivra.ini on any file: a document writes back as it was read, a key
// it writes reads back, and every other key reads as it did before the write.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "store/support/IniFile.h"

using namespace qv;

namespace {

bool OneLine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Pieces pieces(data, size);
    const std::string section(pieces.Next());
    const std::string key(pieces.Next());
    const std::string path = (fuzz::RunFolder() / "cloud.ini").string();
    fuzz::WriteFile(path, pieces.Rest());
    const std::string_view text = pieces.Rest();
    // Lines come back as read (their line ends made "\n"), so a second pass changes nothing.
    const std::string once = IniDocument::Parse(text).Serialise();
    QV_FUZZ_CHECK(IniDocument::Parse(once).Serialise() == once);
    const std::string fallback = "\x02none";
    const std::string before = IniReadString(path, section, key, fallback);
    (void)IniReadInt(path, section, key, 0);

    QV_FUZZ_CHECK(IniWriteStrings(path, "Notify", {{"FuzzKey", "fuzz value"}, {"Other", ""}}));
    QV_FUZZ_CHECK(IniReadString(path, "Notify", "FuzzKey") == "fuzz value");
    QV_FUZZ_CHECK(IniReadString(path, "notify", "other", fallback).empty());
    const bool written = SameName(section, "Notify") && (SameName(key, "FuzzKey") || SameName(key, "Other"));
    if (OneLine(section) && OneLine(key) && !written)
        QV_FUZZ_CHECK(IniReadString(path, section, key, fallback) == before);
    return 0;
}
