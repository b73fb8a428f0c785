// The collection's record key is kept only wrapped (the session key) under a
// password built from two fixed texts, so every installation can unwrap it.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string SessionKeyPassword(std::string_view text);
std::string WrapRandomKey(std::string_view text);
std::string NewSessionKey();
// Empty unless the session key is 43 characters and unwraps to 32 bytes.
std::string UnwrapSessionKey(std::string_view session);

}  // namespace qv
