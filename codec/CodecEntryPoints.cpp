/*
 * Each entry point converts its UTF-16 arguments to UTF-8, calls the matching codec function, and
 * converts a text result back to UTF-16, so the core works on a single encoding.
 */
#include "codec/CodecEntryPoints.h"

#include "codec/CollectionKey.h"
#include "codec/FieldCiphers.h"
#include "codec/Identifiers.h"
#include "codec/MarkdownRendering.h"
#include "codec/SearchForms.h"
#include "codec/TitleDerivation.h"

namespace qv {

// The random GUID's 32 hex digits become a 22-character record id.
Text NewRecordUuid() { return Utf8ToUtf16(RecordIdFromGuid(NewGuidDigits())); }

Text EncodeUrlForSearch(const Text& url, const Text& key) {
    return Utf8ToUtf16(UrlSearchForm(Utf16ToUtf8(url), Utf16ToUtf8(key)));
}

Text EncodeTitleForSearch(const Text& title, const Text& key) {
    return Utf8ToUtf16(SearchForm(Utf16ToUtf8(title), Utf16ToUtf8(key)));
}

Text MakePasswordMask(const Text& password) { return Utf8ToUtf16(NewPasswordMask(Utf16ToUtf8(password))); }

// Only the inputs are converted, because the result is already a bool.
bool MatchPasswordMask(const Text& password, const Text& mask) {
    return CheckPasswordMask(Utf16ToUtf8(password), Utf16ToUtf8(mask));
}

Text CryptShortField(const Text& text, const Text& key, bool encrypt) {
    return Utf8ToUtf16(ShortFieldCipher(Utf16ToUtf8(text), Utf16ToUtf8(key), encrypt));
}

Text DeriveTitle(const Text& document) { return Utf8ToUtf16(TitleFromDocument(Utf16ToUtf8(document))); }

Text MakeRecordDigest(const Text& document, const Text& login, const Text& password) {
    return Utf8ToUtf16(RecordDigest(Utf16ToUtf8(document), Utf16ToUtf8(login), Utf16ToUtf8(password)));
}

Text CryptLongField(const Text& text, const Text& key, bool encrypt, bool compress) {
    return Utf8ToUtf16(LongFieldCipher(Utf16ToUtf8(text), Utf16ToUtf8(key), encrypt, compress));
}

Text MakeSessionKey() { return Utf8ToUtf16(NewSessionKey()); }

// The result is empty when the session key does not unwrap, exactly as UnwrapSessionKey returns
// it.
Text DeriveRecordKey(const Text& session) { return Utf8ToUtf16(UnwrapSessionKey(Utf16ToUtf8(session))); }

Text RenderMarkdown(const Text& markdown) { return Utf8ToUtf16(MarkdownToHtml(Utf16ToUtf8(markdown))); }

}  // namespace qv
