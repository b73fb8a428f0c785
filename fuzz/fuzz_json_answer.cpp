// The JSON parser of every service answer: whatever it accepts writes out as JSON that parses to
// the same text again, and the member readers never fail but with their own error.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "store/support/JsonAccess.h"

using namespace qv;

namespace {

// The same tree; doubles may differ in their last digit, since the parser is not a full-precision one.
bool SameTree(const rapidjson::Value& a, const rapidjson::Value& b) {
    if (a.GetType() != b.GetType()) return false;
    if (a.IsString())
        return a.GetStringLength() == b.GetStringLength() && std::string_view(a.GetString(), a.GetStringLength()) ==
                                                                 std::string_view(b.GetString(), b.GetStringLength());
    if (a.IsNumber()) {
        if (a.IsInt64() && b.IsInt64()) return a.GetInt64() == b.GetInt64();
        if (a.IsUint64() && b.IsUint64()) return a.GetUint64() == b.GetUint64();
        const double x = a.GetDouble(), y = b.GetDouble();
        return std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
    }
    if (a.IsArray()) {
        if (a.Size() != b.Size()) return false;
        for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
            if (!SameTree(a[i], b[i])) return false;
        return true;
    }
    if (a.IsObject()) {
        if (a.MemberCount() != b.MemberCount()) return false;
        for (auto x = a.MemberBegin(), y = b.MemberBegin(); x != a.MemberEnd(); ++x, ++y)
            if (!SameTree(x->name, y->name) || !SameTree(x->value, y->value)) return false;
        return true;
    }
    return a == b;  // null, true, false
}

// The parser takes a number beyond the range of a double (1e400) as infinity, which no JSON can write.
bool HoldsInfinity(const rapidjson::Value& value) {
    if (value.IsDouble()) return !std::isfinite(value.GetDouble());
    if (value.IsArray())
        return std::any_of(value.Begin(), value.End(),
                           [](const rapidjson::Value& item) { return HoldsInfinity(item); });
    if (value.IsObject())
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            if (HoldsInfinity(it->value)) return true;
    return false;
}

bool Written(const rapidjson::Value& value, std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!value.Accept(writer)) return false;
    text.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    rapidjson::Document document;
    if (!JsonParse(document, text)) return 0;
    std::string once;
    if (!Written(document, once)) {
        QV_FUZZ_CHECK(HoldsInfinity(document));
        return 0;
    }
    rapidjson::Document again;
    QV_FUZZ_CHECK(JsonParse(again, once));
    QV_FUZZ_CHECK(SameTree(document, again));

    // The readers the answer handlers use, on every member name that occurs.
    if (document.IsObject()) {
        for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
            const std::string name(it->name.GetString(), it->name.GetStringLength());
            if (name.find('\0') != std::string::npos) continue;
            QV_FUZZ_CHECK(JsonFindMember(&document, name.c_str()) != nullptr);
            (void)JsonGetText(&document, name.c_str());
            (void)JsonGetTextUtf8(&document, name.c_str());
            (void)JsonGetArray(&document, name.c_str());
            (void)JsonGetObject(&document, name.c_str());
            try {
                (void)JsonGetInt(&document, name.c_str());
            } catch (const JsonError&) {
            }
        }
    }
    return 0;
}
