// Key and password bytes are zero before their memory is given back, however they go, and the
// collection's record key is wiped where it lay when the configuration is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/collection/QvDbConfig.h"
#include "store/engine/SecretBytes.h"

namespace qv::test {
namespace {

// What every buffer held when it was given back.
struct Release {
    // Size of the freed buffer in bytes, and whether every byte was 0 when it was freed.
    std::size_t bytes;
    bool zero;
};
// A function-local static, so the one list exists before any allocator runs and is shared by every
// CheckingAllocator type.
std::vector<Release>& Releases() {
    static std::vector<Release> releases;
    return releases;
}

// Records each deallocation's size and whether the buffer was all zero, reading the bytes before
// freeing them. All instances compare equal, so a container may free with any copy.
template <typename T>
struct CheckingAllocator {
    using value_type = T;
    CheckingAllocator() = default;
    template <typename U>
    CheckingAllocator(const CheckingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        Releases().push_back({n * sizeof(T), std::all_of(bytes, bytes + n * sizeof(T), [](auto b) { return b == 0; })});
        ::operator delete(p);
    }
    friend bool operator==(const CheckingAllocator&, const CheckingAllocator&) { return true; }
};

using CheckedSecret = BasicSecret<char, CheckingAllocator<char>>;
// Both keys are too long for inline storage, so every way out passes a heap buffer to deallocate.
// The second is longer, so copy assignment needs a new buffer.
const char kLongKey[] = "a key far longer than any buffer a string keeps inside itself";
const char kLongerKey[] = "another key, longer still, so that it cannot fit the buffer of the first one at all";

struct WayOut {
    const char* name;
    std::function<void()> run;
};

// Each way a secret's buffer can be given back: scope end, unwinding from a throw, copy or move
// assignment, move construction and clear.
const WayOut kWaysOut[] = {
    {"end of scope", [] { CheckedSecret key(kLongKey); }},
    {"a throw",
     [] {
         try {
             CheckedSecret key(kLongKey);
             throw std::runtime_error("the open failed");
         } catch (const std::runtime_error&) {
         }
     }},
    {"copy-assigned a longer key",
     [] {
         CheckedSecret key(kLongKey);
         const CheckedSecret other(kLongerKey);
         key = other;
     }},
    {"move-assigned",
     [] {
         CheckedSecret key(kLongKey);
         key = CheckedSecret(kLongerKey);
     }},
    {"moved from",
     [] {
         CheckedSecret key(kLongKey);
         CheckedSecret taken(std::move(key));
     }},
    {"cleared", [] { CheckedSecret key(kLongKey); key.clear(); }},
};

class SecretWaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(SecretWaysOut, GiveBackOnlyZeroBytes) {
    Releases().clear();
    GetParam().run();
    // A way out that never reaches the allocator fails here instead of passing with nothing
    // checked.
    ASSERT_FALSE(Releases().empty()) << "no buffer was given back";
    for (const Release& release : Releases()) EXPECT_TRUE(release.zero) << release.bytes << " bytes";
}

// gtest parameter names may hold only letters, digits and underscores, so every other character of
// the case name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Table, SecretWaysOut, ::testing::ValuesIn(kWaysOut), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// A short key lives inside the object itself: after the object dies its bytes are gone from there too.
template <typename Holder>
bool LeavesBytesBehind(const std::string& key) {
    // Placement new into raw storage lets the bytes be read after the destructor has run.
    alignas(Holder) unsigned char storage[sizeof(Holder)];
    auto* holder = new (storage) Holder(key);
    // Seen from outside, so the key is really written there before the object dies.
    asm volatile("" : : "r"(holder->data()) : "memory");
    holder->~Holder();
    // A second barrier keeps the compiler from treating storage as dead after the destructor, so
    // the search reads what is really left there.
    asm volatile("" : : "r"(storage) : "memory");
    return std::search(storage, storage + sizeof(storage), key.begin(), key.end()) != storage + sizeof(storage);
}

TEST(SecretBytes, AShortKeyLeavesNothingInsideTheObject) {
    // A plain std::string must leave "pw1234" behind, or the check could not tell the difference.
    ASSERT_TRUE(LeavesBytesBehind<std::string>("pw1234")) << "the check must see what a plain string leaves";
    EXPECT_FALSE(LeavesBytesBehind<SecretBytes>("pw1234"));
}

TEST(SecretBytes, ClearingTheConfigurationWipesTheRecordKeyWhereItLay) {
    QvDbConfig config;
    config.recordKey = Text(40, u'K');
    config.opened = true;
    const char16_t* at = config.recordKey.data();
    const std::size_t size = config.recordKey.size();
    // Clear must zero the key in its own buffer and keep that buffer, not merely release it.
    config.Clear();
    EXPECT_TRUE(config.recordKey.empty());
    EXPECT_FALSE(config.opened);
    ASSERT_EQ(config.recordKey.data(), at) << "the wiped buffer stays with the configuration";
    EXPECT_TRUE(std::all_of(at, at + size, [](char16_t unit) { return unit == 0; }));
}

TEST(SecretBytes, ComparesWholeKeys) {
    const SecretBytes key("same key");
    EXPECT_TRUE(key == SecretBytes("same key"));
    EXPECT_FALSE(key == SecretBytes("same kez"));
    EXPECT_FALSE(key == SecretBytes("same key "));
    EXPECT_FALSE(key == SecretBytes(""));
    // A default-constructed secret equals an empty one.
    EXPECT_TRUE(SecretBytes() == SecretBytes(""));
}

TEST(SecretBytes, Utf8OfAPasswordIsTheCodecsUtf8) {
    // The cases are empty text, ASCII, CJK characters, a surrogate pair, a lone high surrogate
    // before 'x' and 70 units. For each, both the UTF-8 length and SecretUtf8Of must match
    // Utf16ToUtf8.
    const Text cases[] = {u"", u"plain", u"密码与钥匙", u"a\U0001F600b", Text(1, char16_t(0xD800)) + u"x", Text(70, u'k')};
    for (const Text& text : cases) {
        const std::string expected = Utf16ToUtf8(text);
        EXPECT_EQ(Utf8LengthOfUtf16(text), expected.size());
        EXPECT_EQ(SecretUtf8Of(text).str(), expected);
    }
}

}  // namespace
}  // namespace qv::test
