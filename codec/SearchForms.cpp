/*
 * Builds search forms: the text is trimmed and cut to 128 bytes, a few plain leading bytes are
 * kept with apostrophes removed, and the short field cipher of the ASCII-lowercased cut text
 * follows. Link forms apply the same steps to the host alone, taken from up to 255 bytes of the
 * link.
 */
#include "codec/SearchForms.h"

#include "codec/FieldCiphers.h"
#include "codec/Text.h"
#include "codec/TextEdits.h"
#include "codec/TitleDerivation.h"

namespace qv {

namespace {

constexpr int32_t kFormTextLimit = 128;
constexpr int32_t kLinkLimit = 255;
constexpr int32_t kPlainPrefix = 5;

}  // namespace

void CutAtSlash(std::string& text, int32_t limit) {
    TrimSpaces(text);
    const size_t budget = limit > 0 ? static_cast<size_t>(limit) : 0;
    if (text.size() <= budget) return;
    // rfind from budget finds the last slash at or before that index; with limit 10,
    // "abc/defghijk" becomes "abc".
    const auto slash = text.rfind('/', budget);
    text.resize(slash != std::string::npos ? slash : budget);
}

std::string SearchForm(std::string_view text, std::string_view key) {
    text = UntilFirstZero(text);
    if (text.empty()) return {};
    std::string prepared(text);
    CutAtSlash(prepared, kFormTextLimit);

    // The plain prefix is taken before lowercasing, so it keeps the text's case.
    std::string form = Utf8Prefix(prepared, kPlainPrefix);
    ReplaceAllText(form, "'", "");
    for (auto& c : prepared)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    form += ShortFieldCipher(prepared, key, true);
    return form;
}

std::string UrlHost(std::string_view link) {
    std::string host(UntilFirstZero(link));
    CutAtSlash(host, kLinkLimit);
    if (host.empty()) return {};
    const auto colon = host.find(':');
    if (colon != std::string::npos) {
        // The two bytes after the first ":" are taken as the "//" of a scheme, whatever they are.
        if (host.size() - colon - 1 < 2) return {};
        host.erase(0, colon + 3);
    }
    const auto slash = host.find('/');
    if (slash != std::string::npos) host.resize(slash);
    return host;
}

std::string UrlSearchForm(std::string_view link, std::string_view key) { return SearchForm(UrlHost(link), key); }

}  // namespace qv
