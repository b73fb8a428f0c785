// Key and password bytes that are wiped when they die or are replaced, on every path that ends them
// (a return, a throw, an assignment). The wipe is explicit_bzero, which the optimiser may not drop as
// it may a plain fill right before the memory goes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "codec/Text.h"

namespace qv {

// Zeroes size bytes at data, a store the optimiser keeps.
void WipeBytes(void* data, std::size_t size) noexcept;
// Whether a and b hold the same bytes, in a time that does not tell where they differ.
bool SameBytes(std::string_view a, std::string_view b) noexcept;

// Every unit the text's buffer holds is zeroed, also past the end of a text that was once longer; the
// text is left empty, the buffer still its own.
template <typename CharT, typename Traits, typename Alloc>
void WipeText(std::basic_string<CharT, Traits, Alloc>& text) noexcept {
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size() * sizeof(CharT));
    text.clear();
}

template <typename CharT, typename Alloc = std::allocator<CharT>>
class BasicSecret {
public:
    using String = std::basic_string<CharT, std::char_traits<CharT>, Alloc>;
    using View = std::basic_string_view<CharT>;

    BasicSecret() = default;
    explicit BasicSecret(View value) : value_(value) {}
    explicit BasicSecret(const CharT* value) : value_(View(value)) {}
    // Takes the text's buffer; what a short text kept inside itself is wiped there.
    explicit BasicSecret(String&& value) noexcept : value_(std::move(value)) { WipeText(value); }
    BasicSecret(const BasicSecret& other) : value_(other.value_) {}
    BasicSecret(BasicSecret&& other) noexcept : value_(std::move(other.value_)) { WipeText(other.value_); }
    ~BasicSecret() { WipeText(value_); }

    BasicSecret& operator=(const BasicSecret& other) {
        if (this != &other) {
            WipeText(value_);
            value_ = other.value_;
        }
        return *this;
    }
    BasicSecret& operator=(BasicSecret&& other) noexcept {
        if (this != &other) Take(other.value_);
        return *this;
    }
    BasicSecret& operator=(String&& value) noexcept {
        Take(value);
        return *this;
    }
    BasicSecret& operator=(const String& value) {
        WipeText(value_);
        value_ = value;
        return *this;
    }

    // Read where a text is asked for; the secret keeps the only copy it made. Named as a string's
    // members are, so code that held the text as a string reads it the same way.
    operator const String&() const noexcept { return value_; }
    operator View() const noexcept { return value_; }
    const String& str() const noexcept { return value_; }
    View view() const noexcept { return value_; }
    const CharT* data() const noexcept { return value_.data(); }
    std::size_t size() const noexcept { return value_.size(); }
    bool empty() const noexcept { return value_.empty(); }

    // Wiped and emptied; the buffer stays with the secret until it dies or takes another value.
    void clear() noexcept { WipeText(value_); }

    // Compared whole, whatever their first difference.
    friend bool operator==(const BasicSecret& a, const BasicSecret& b) noexcept { return Same(a.value_, b.value_); }
    friend bool operator==(const BasicSecret& a, const String& b) noexcept { return Same(a.value_, b); }

private:
    static bool Same(const String& a, const String& b) noexcept {
        return SameBytes(std::string_view(reinterpret_cast<const char*>(a.data()), a.size() * sizeof(CharT)),
                         std::string_view(reinterpret_cast<const char*>(b.data()), b.size() * sizeof(CharT)));
    }
    // An empty value leaves the wiped buffer where it is; any other replaces it.
    void Take(String& from) noexcept {
        WipeText(value_);
        if (!from.empty()) value_ = std::move(from);
        WipeText(from);
    }

    String value_;
};

// Key bytes as the engine takes them (UTF-8).
using SecretBytes = BasicSecret<char>;
// A key as the codec takes it (UTF-16), such as the collection's record key.
using SecretText = BasicSecret<char16_t>;

// The UTF-8 bytes of a password, made in a buffer of exactly their size, so no other copy is left.
SecretBytes SecretUtf8Of(const Text& text);

}  // namespace qv
