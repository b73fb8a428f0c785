// Developer trace on stderr, only when QUIVRA_DEBUG is set. Never pass it a key, a password,
// a token or a bound value.
#pragma once

#include <string_view>

#include "codec/Text.h"

namespace qv {

bool DebugLogEnabled();
void DebugLog(std::string_view line);
void DebugLog(const Text& line);

}  // namespace qv
