#include "codec/MarkdownRendering.h"

#include <md4c-html.h>

#include <limits>

#include "codec/Text.h"

namespace qv {

namespace {

struct Output {
    std::string html;
    bool failed = false;
};

// No exception may cross the C parser's frames.
void AppendOutput(const MD_CHAR* text, MD_SIZE size, void* userdata) noexcept {
    auto* out = static_cast<Output*>(userdata);
    if (out->failed) return;
    try {
        out->html.append(text, size);
    } catch (...) {
        out->failed = true;
    }
}

}  // namespace

std::string MarkdownToHtml(std::string_view markdown) {
    markdown = UntilFirstZero(markdown);
    Output out;
    if (markdown.empty() || markdown.size() > std::numeric_limits<MD_SIZE>::max()) return {};
    std::string text;
    try {
        // md4c 0.4.8 reads past the given size on some inputs (an unclosed link at the very end): it
        // always gets a copy that ends in a zero byte, never the caller's view.
        text.assign(markdown);
        out.html.reserve(markdown.size() + markdown.size() / 4 + 64);
    } catch (...) {
        return {};
    }
    // Parser flags 0: no tables, autolinks or strikethrough. Renderer flags 0: "<br>", "<hr>".
    md_html(text.c_str(), static_cast<MD_SIZE>(text.size()), AppendOutput, &out, 0, 0);
    if (out.failed) return {};
    return std::move(out.html);
}

}  // namespace qv
