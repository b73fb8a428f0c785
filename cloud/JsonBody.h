// POST bodies: compact JSON in which every character outside 32..127 is a \uXXXX escape, so
// the bytes on the wire are plain ASCII whatever the texts hold.
#pragma once

#include <rapidjson/document.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace qv {

std::string EncodeJsonBody(const rapidjson::Value& value);

// An object of string members, in the given order (values are UTF-8).
std::string EncodeStringObject(std::initializer_list<std::pair<const char*, std::string>> members);

}  // namespace qv
