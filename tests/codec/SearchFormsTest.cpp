/*
 * Tests the search form of a title and of a link's host. The form is a plain prefix of at most
 * five bytes of whole UTF-8 sequences, with apostrophes dropped. It is followed by the hex of the
 * lower-cased title XORed with one key byte. E builds that enciphered part apart from SearchForm,
 * and CutAtSlash is covered on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/ByteEncodings.h"
#include "codec/FieldCiphers.h"
#include "codec/SearchForms.h"

namespace qv {
namespace {

const std::string kKey = "search-key";

// The enciphered part, built from the key byte alone.
std::string E(std::string_view bytes) {
    // Every byte is XORed with the single key byte and then hex-encoded, so each title byte
    // becomes two characters.
    const uint8_t k = FieldKeyByte(kKey);
    std::string mixed(bytes);
    for (auto& c : mixed) c = static_cast<char>(static_cast<uint8_t>(c) ^ k);
    return HexEncode(reinterpret_cast<const uint8_t*>(mixed.data()), static_cast<uint32_t>(mixed.size()));
}

std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

TEST(SearchForm, Table) {
    const std::string zhong = "\xE4\xB8\xAD";
    std::string slash90(200, 'T');
    slash90[40] = '/';
    slash90[90] = '/';
    slash90[150] = '/';
    const std::string noSlash(200, 'N');
    const std::string letters128(128, 'L');
    std::string exact128(128, 'K');
    exact128[60] = '/';
    struct Case {
        std::string title, form;
    };
    // Two three-byte sequences make six bytes, so the prefix keeps one. Titles over 128 bytes are
    // cut at their last slash within the first 129 bytes, giving 90 bytes for slash90, or cut at
    // 128 when there is none; exact128 is not cut at all.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"Abc", "Abc" + E("abc")},
        {"It's", "Its" + E("it's")},
        {zhong + zhong, zhong + E(zhong + zhong)},
        {"ab" + zhong, "ab" + zhong + E("ab" + zhong)},
        {"  Note  ", "Note" + E("note")},
        {slash90, "TTTTT" + E(Lower(slash90.substr(0, 90)))},
        {noSlash, "NNNNN" + E(Lower(noSlash.substr(0, 128)))},
        {letters128 + "/x", "LLLLL" + E(Lower(letters128))},
        {exact128, "KKKKK" + E(Lower(exact128))},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchForm(c.title, kKey), c.form) << c.title.substr(0, 20);
    // Three prefix bytes plus two hex characters for each of the three bytes: 3 + 6 = 9.
    EXPECT_EQ(SearchForm("Abc", kKey).size(), 9u);
}

TEST(UrlHost, Table) {
    // Without "//" the link is read as starting at the host. Spaces around the link are trimmed,
    // and with no slash after "//" everything after it is kept, port and query included.
    const std::pair<std::string, std::string> cases[] = {
        {"ab://Host.Name/p/q", "Host.Name"},
        {"Host.Name/p", "Host.Name"},
        {"ab://Host.Name", "Host.Name"},
        {"Host.Name:8080/x", "80"},
        {"    ", ""},
        {"/p/q", ""},
        {"a:b", ""},  // no room for a scheme's "//": no host
        {"ends:", ""},
        {"ab://", ""},
        {"  https://user@Example.org:443?q=1  ", "user@Example.org:443?q=1"},
    };
    for (const auto& [link, host] : cases) EXPECT_EQ(UrlHost(link), host) << link;
}

TEST(UrlSearchForm, IsTheFormOfTheHost) {
    EXPECT_EQ(UrlSearchForm("ab://Host.Name/p/q", kKey), "Host." + E("host.name"));
    EXPECT_EQ(UrlSearchForm("a:b", kKey), "");
    EXPECT_EQ(UrlSearchForm("/p/q", kKey), "");
}

TEST(SearchForm, LowerCasedWordsMatchInsideTheForm) {
    const std::string form = SearchForm("My Bank Account", kKey);
    const std::string word = E("bank");
    // The search starts past the five-byte prefix, and the match must begin an even distance from
    // it, so it lines up on whole hex pairs.
    const auto at = form.find(word, 5);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ((at - 5) % 2, 0u);
}

TEST(CutAtSlash, Table) {
    struct Case {
        std::string text;
        int32_t limit;
        std::string result;
    };
    // The text is trimmed first. Longer than limit, it is cut at its last slash among the first
    // limit + 1 bytes, or at limit when there is no slash: "ab/c/d/e" with limit 5 keeps "ab/c".
    const Case cases[] = {
        {"  abc  ", 2, "ab"}, {"a/bcdef", 3, "a"},     {"abc/ef", 3, "abc"},
        {"/bcdef", 3, ""},    {"abcdef", 6, "abcdef"}, {"ab/c/d/e", 5, "ab/c"},
    };
    for (auto c : cases) {
        CutAtSlash(c.text, c.limit);
        EXPECT_EQ(c.text, c.result);
    }
}

}  // namespace
}  // namespace qv
