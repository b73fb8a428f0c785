/*
 * Serialises a rapidjson value, or an ordered list of string pairs, into compact JSON by walking
 * it recursively. All string text, member names included, goes through AppendAsciiJsonString, so
 * escaping is decided in one place; numbers are printed by rapidjson's own Writer.
 */
#include "cloud/JsonBody.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string_view>

#include "store/sync/AsciiJson.h"

namespace qv {
namespace {

void AppendString(std::string& out, const char* text, std::size_t length) {
    AppendAsciiJsonString(out, std::string_view(text, length));
}

// Recursion depth follows the value's nesting depth. Object members come out in their stored
// order, duplicate names included, with no spaces anywhere.
void AppendValue(std::string& out, const rapidjson::Value& value) {
    switch (value.GetType()) {
        case rapidjson::kNullType:
            out += "null";
            break;
        case rapidjson::kFalseType:
            out += "false";
            break;
        case rapidjson::kTrueType:
            out += "true";
            break;
        case rapidjson::kStringType:
            AppendString(out, value.GetString(), value.GetStringLength());
            break;
        // A fresh Writer for each number reuses rapidjson's number formatting without writing the
        // rest of the value through it.
        case rapidjson::kNumberType: {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            value.Accept(writer);
            out += buffer.GetString();
            break;
        }
        case rapidjson::kArrayType: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value.GetArray()) {
                if (!first) out.push_back(',');
                first = false;
                AppendValue(out, item);
            }
            out.push_back(']');
            break;
        }
        case rapidjson::kObjectType: {
            out.push_back('{');
            bool first = true;
            for (const auto& member : value.GetObject()) {
                if (!first) out.push_back(',');
                first = false;
                AppendString(out, member.name.GetString(), member.name.GetStringLength());
                out.push_back(':');
                AppendValue(out, member.value);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string EncodeJsonBody(const rapidjson::Value& value) {
    std::string out;
    AppendValue(out, value);
    return out;
}

// Names are read up to their terminating NUL, while values pass with their full size, so a value
// may hold any bytes. An empty list gives "{}"; members come out comma-separated in the order
// given.
std::string EncodeStringObject(std::initializer_list<std::pair<const char*, std::string>> members) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, text] : members) {
        if (!first) out.push_back(',');
        first = false;
        AppendString(out, name, std::char_traits<char>::length(name));
        out.push_back(':');
        AppendString(out, text.data(), text.size());
    }
    out.push_back('}');
    return out;
}

}  // namespace qv
