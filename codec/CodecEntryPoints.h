// The codec as the store and the workbench call it: UTF-16 in and out, one core
// operation per entry point, no state.
#pragma once

#include "codec/Text.h"

namespace qv {

Text NewRecordUuid();
Text EncodeUrlForSearch(const Text& url, const Text& key);
Text EncodeTitleForSearch(const Text& title, const Text& key);
Text MakePasswordMask(const Text& password);
bool MatchPasswordMask(const Text& password, const Text& mask);
Text CryptShortField(const Text& text, const Text& key, bool encrypt);
Text DeriveTitle(const Text& document);
Text MakeRecordDigest(const Text& document, const Text& login, const Text& password);
Text CryptLongField(const Text& text, const Text& key, bool encrypt, bool compress);
Text MakeSessionKey();
Text DeriveRecordKey(const Text& session);
Text RenderMarkdown(const Text& markdown);

}  // namespace qv
