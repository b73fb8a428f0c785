/*
 * Reads values out of parsed rapidjson documents leniently. Each getter looks a member up by its
 * exact name, the first match winning. A getter returns an empty, zero or null result when the
 * object or member is missing or of the wrong kind. Text comes back as stored for strings and in
 * JSON notation for other scalars. Integers are taken from an int or a strict decimal string, and
 * JsonError is thrown when the written-back text is no signed 32-bit decimal either.
 */
#include "store/support/JsonAccess.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qv {

namespace {

// Compact JSON with no blanks: true gives "true", 1.5 gives "1.5", and a string gives its quoted,
// escaped form.
std::string WriteBack(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Signed 32-bit decimal, nothing else around it: the strict reading the stored formats need.
bool ParseInt32(const std::string& text, std::int32_t& out) {
    if (text.empty()) return false;
    std::size_t i = 0;
    // Every character is checked first because strtoll would skip leading blanks and stop at the
    // first non-digit. "+12" gives 12 and "007" gives 7, while " 12", "12a" and "-" are refused.
    if (text[0] == '+' || text[0] == '-') i = 1;
    if (i == text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // ERANGE catches digit strings beyond long long, and the bounds catch the rest: "2147483648"
    // fits in long long but is refused.
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

bool JsonParse(rapidjson::Document& document, std::string_view text) {
    // The iterative parser keeps its nesting on the heap instead of recursing, so deeply nested
    // text does not exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return !document.HasParseError();
}

const rapidjson::Value* JsonFindMember(const rapidjson::Value* object, const char* name) {
    if (object == nullptr || name == nullptr || !object->IsObject()) return nullptr;
    // Because name is a C string, a name holding a zero byte cannot be looked up. Comparing
    // lengths first keeps "ab" from matching a member "abc".
    const auto length = static_cast<rapidjson::SizeType>(std::strlen(name));
    // Members in document order: the first of two equal names wins.
    for (auto it = object->MemberBegin(); it != object->MemberEnd(); ++it) {
        if (it->name.IsString() && it->name.GetStringLength() == length &&
            std::memcmp(it->name.GetString(), name, length) == 0) {
            return &it->value;
        }
    }
    return nullptr;
}

std::string JsonGetTextUtf8(const rapidjson::Value* object, const char* name) {
    const rapidjson::Value* value = JsonFindMember(object, name);
    // Objects and arrays give "" just as a missing member does, so callers cannot tell them apart.
    if (value == nullptr || value->IsObject() || value->IsArray()) return {};
    if (value->IsString()) return std::string(value->GetString(), value->GetStringLength());
    return WriteBack(*value);  // numbers in decimal, true/false/null as written
}

Text JsonGetText(const rapidjson::Value* object, const char* name) {
    const std::string utf8 = JsonGetTextUtf8(object, name);
    // Utf8ToUtf16 stops at a zero byte; an escaped \u0000 inside a string is the only way to get one.
    return Utf8ToUtf16(utf8);
}

std::int32_t JsonGetInt(const rapidjson::Value* object, const char* name) {
    const rapidjson::Value* value = JsonFindMember(object, name);
    // A missing member gives 0 without an error; only a present but unreadable value throws.
    if (value == nullptr) return 0;
    // The usual forms without writing the value back: a number that fits, a string of digits.
    if (value->IsInt()) return value->GetInt();
    std::int32_t result = 0;
    if (value->IsString() && ParseInt32(std::string(value->GetString(), value->GetStringLength()), result)) {
        return result;
    }
    // Reached for doubles, booleans, null, objects, arrays and numbers beyond int32. For example,
    // true is written back as "true", which is no number, so it throws with 'true' in the message.
    std::string text = WriteBack(*value);
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (c != '"') digits.push_back(c);
    }
    if (!ParseInt32(digits, result)) {
        // The text is cut to 40 characters plus "..." so a long value cannot flood the message.
        throw JsonError("'" + (digits.size() > 40 ? digits.substr(0, 40) + "..." : digits) +
                        "' is not a valid integer value");
    }
    return result;
}

const rapidjson::Value* JsonGetArray(const rapidjson::Value* object, const char* name) {
    const rapidjson::Value* value = JsonFindMember(object, name);
    // A member of another kind gives nullptr, just as a missing one does.
    return value != nullptr && value->IsArray() ? value : nullptr;
}

const rapidjson::Value* JsonGetObject(const rapidjson::Value* object, const char* name) {
    const rapidjson::Value* value = JsonFindMember(object, name);
    return value != nullptr && value->IsObject() ? value : nullptr;
}

}  // namespace qv
