/*
 * Tests the JSON helpers against one parsed document. Text can be read from a member of any kind.
 * 32-bit integers can be read from numbers or digit strings, and a failed conversion throws
 * JsonError. Array and object lookups return the member inside the caller's own tree, or null. The
 * fixture parses the document before every test and stops the test on a parse error, so every case
 * reads the same members.
 */
#include <gtest/gtest.h>

#include "store/support/JsonAccess.h"

namespace qv {
namespace {

class JsonAccess : public ::testing::Test {
protected:
    void SetUp() override {
        // The key "dup" appears twice; the text test expects the first value to be the one read.
        doc_.Parse(R"({"n":12,"s":"12","neg":"-7","dup":"first","dup":"second","Counts":3,"arr":[1,2],)"
                   R"("obj":{"k":"v"},"t":true,"f":false,"z":null,"frac":1.5,"big":3000000000,"esc":"a\"b\u4e2d",)"
                   R"("word":"abc","spaced":" 5"})");
        ASSERT_FALSE(doc_.HasParseError());
    }
    rapidjson::Document doc_;
};

TEST_F(JsonAccess, TextOfEachKind) {
    const std::pair<const char*, const char16_t*> cases[] = {
        {"n", u"12"},       {"s", u"12"},     {"dup", u"first"}, {"Counts", u"3"}, {"counts", u""},
        {"arr", u""},       {"obj", u""},     {"t", u"true"},    {"f", u"false"},  {"z", u"null"},
        {"esc", u"a\"b\u4e2d"}, {"missing", u""},
    };
    // The key is streamed into each expectation so that a failing case names itself.
    for (const auto& [name, text] : cases) EXPECT_EQ(JsonGetText(&doc_, name), text) << name;
    EXPECT_EQ(JsonGetText(nullptr, "n"), u"");
    EXPECT_EQ(JsonGetText(&doc_, nullptr), u"");
    EXPECT_EQ(JsonGetText(JsonGetArray(&doc_, "arr"), "n"), u"") << "an array is no object";
}

TEST_F(JsonAccess, IntReadsNumbersAndDigitStrings) {
    const std::pair<const char*, std::int32_t> cases[] = {{"n", 12}, {"s", 12}, {"neg", -7}, {"missing", 0}};
    for (const auto& [name, value] : cases) EXPECT_EQ(JsonGetInt(&doc_, name), value) << name;
    EXPECT_EQ(JsonGetInt(nullptr, "n"), 0);
}

TEST_F(JsonAccess, IntConversionFailuresThrow) {
    // None of these holds a whole 32-bit number written plainly: a fraction, a boolean, null, a
    // word, two containers, 3000000000 (above INT32_MAX) and a digit string with a leading blank.
    for (const char* name : {"frac", "t", "z", "word", "obj", "arr", "big", "spaced"}) {
        EXPECT_THROW(JsonGetInt(&doc_, name), JsonError) << name;
    }
}

TEST_F(JsonAccess, ArrayAndObjectOnlyOfTheirKind) {
    const rapidjson::Value* array = JsonGetArray(&doc_, "arr");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Size(), 2u);
    EXPECT_EQ(JsonGetArray(&doc_, "obj"), nullptr);
    EXPECT_EQ(JsonGetArray(&doc_, "s"), nullptr);
    const rapidjson::Value* object = JsonGetObject(&doc_, "obj");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(JsonGetText(object, "k"), u"v");
    EXPECT_EQ(JsonGetObject(&doc_, "arr"), nullptr);
    EXPECT_EQ(JsonGetObject(nullptr, "obj"), nullptr);
    EXPECT_EQ(object, &doc_["obj"]) << "the member inside the caller's tree, not a copy";
}

}  // namespace
}  // namespace qv
