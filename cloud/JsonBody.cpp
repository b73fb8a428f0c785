#include "cloud/JsonBody.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>

namespace qv {
namespace {

void AppendEscape(std::string& out, std::uint32_t unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
    out += escape;
}

// Decodes UTF-8 by hand so that each UTF-16 code unit gets its own escape; ill-formed
// bytes become U+FFFD rather than breaking the body.
void AppendString(std::string& out, const char* text, std::size_t length) {
    out.push_back('"');
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = bytes[i];
        std::uint32_t code = 0xFFFD;
        std::size_t extra = 0;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F, extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F, extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07, extra = 3;
        }
        bool good = c < 0x80 || extra > 0;
        for (std::size_t k = 1; good && k <= extra; ++k) {
            if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80)
                good = false;
            else
                code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (!good) {
            code = 0xFFFD;
            extra = 0;
        }
        i += 1 + extra;
        if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
        if (code == '"' || code == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(code));
        } else if (code >= 32 && code <= 127) {
            out.push_back(static_cast<char>(code));
        } else if (code > 0xFFFF) {
            code -= 0x10000;
            AppendEscape(out, 0xD800 + (code >> 10));
            AppendEscape(out, 0xDC00 + (code & 0x3FF));
        } else {
            AppendEscape(out, code);
        }
    }
    out.push_back('"');
}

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
