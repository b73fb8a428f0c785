// Member access on parsed JSON answers: a missing object, name or member, or a value of
// another kind than asked, reads as the empty text, 0 or none.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/Text.h"

namespace qv {

// A member that JsonGetInt cannot read as a 32-bit integer (true, null, 1.5, letters, an object).
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the whole text into document; false when it is not JSON. Nesting is parsed without
// recursion, so a deeply nested answer from a peer cannot exhaust the thread's stack.
bool JsonParse(rapidjson::Document& document, std::string_view text);

// The first member of that name in document order; nullptr when object is not an object.
const rapidjson::Value* JsonFindMember(const rapidjson::Value* object, const char* name);

// Strings as they are, numbers in decimal, "true"/"false"/"null"; objects and arrays give "".
Text JsonGetText(const rapidjson::Value* object, const char* name);
std::string JsonGetTextUtf8(const rapidjson::Value* object, const char* name);
// 42 and "42" both give 42; a missing member gives 0; anything else throws JsonError.
std::int32_t JsonGetInt(const rapidjson::Value* object, const char* name);
// The member's value inside the caller's tree when it is an array (resp. object), else nullptr.
const rapidjson::Value* JsonGetArray(const rapidjson::Value* object, const char* name);
const rapidjson::Value* JsonGetObject(const rapidjson::Value* object, const char* name);

}  // namespace qv
