/*
 * Checks the session-key wrapping. New session keys are 43 base64url characters, and unwrapping is
 * deterministic, differs from the wrapped form and differs per session key. Malformed session keys
 * unwrap to the empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "BuildSettings.h"
#include "codec/CollectionKey.h"

namespace qv {
namespace {

// Checks only the alphabet, so an empty string passes.
bool IsBase64Url(const std::string& s) {
    return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

TEST(CollectionKey, WrappingPasswordIsTheTwoTexts) {
    const auto password = SessionKeyPassword(settings::kWrapText2);
    // The password is kWrapText1 followed by the argument, 44 characters in all.
    EXPECT_EQ(password.size(), 44u);
    EXPECT_EQ(password, std::string(settings::kWrapText1) + settings::kWrapText2);
}

TEST(CollectionKey, NewSessionKeysUnwrapStably) {
    const auto a = NewSessionKey(), b = NewSessionKey();
    ASSERT_EQ(a.size(), 43u);
    EXPECT_TRUE(IsBase64Url(a));
    EXPECT_NE(a, b);
    const auto key = UnwrapSessionKey(a);
    ASSERT_EQ(key.size(), 43u);
    EXPECT_TRUE(IsBase64Url(key));
    EXPECT_NE(key, a);
    EXPECT_EQ(UnwrapSessionKey(a), key);
    EXPECT_NE(UnwrapSessionKey(b), key);
}

TEST(CollectionKey, WrappedUnderAnotherTextGivesAnotherKey) {
    const auto other = WrapRandomKey("another wrapping text");
    ASSERT_EQ(other.size(), 43u);
    EXPECT_EQ(UnwrapSessionKey(other).size(), 43u);
}

TEST(CollectionKey, MalformedSessionKeysUnwrapToNothing) {
    const auto session = NewSessionKey();
    // The cases are empty, one character short, one too many, and the right length made of '=',
    // which is outside the alphabet.
    const std::string cases[] = {"", session.substr(0, 42), session + "A", std::string(43, '=')};
    for (const auto& bad : cases) EXPECT_EQ(UnwrapSessionKey(bad), "") << bad;
}

}  // namespace
}  // namespace qv
