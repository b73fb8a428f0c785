/*
 * Checks MarkdownToHtml against exact HTML for a plain dialect. Tables, bare links and
 * strikethrough stay literal text, raw HTML passes through, and input ends at an embedded NUL. It
 * also checks that headers carry no id attribute. Finally, rendering a view that sits flush
 * against an unreadable page must give the same output as rendering a copy of the text.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "codec/MarkdownRendering.h"

namespace qv {
namespace {

TEST(MarkdownToHtml, PlainDialectWithoutExtensions) {
    struct Case {
        std::string markdown, html;
    };
    const Case cases[] = {
        {"", ""},
        {"# Title text", "<h1>Title text</h1>\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |", "<p>| a | b |\n|---|---|\n| 1 | 2 |</p>\n"},
        {"see https://example.org now", "<p>see https://example.org now</p>\n"},
        {"<div class=\"x\">raw</div>", "<div class=\"x\">raw</div>\n"},
        {"a <b>bold</b> word", "<p>a <b>bold</b> word</p>\n"},
        {"---", "<hr>\n"},
        {"line  \nnext", "<p>line<br>\nnext</p>\n"},
        {"~~no strike~~", "<p>~~no strike~~</p>\n"},
        {std::string("kept\0dropped", 12), "<p>kept</p>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownToHtml(c.markdown), c.html) << c.markdown;
}

TEST(MarkdownToHtml, HeadersCarryNoId) {
    const auto html = MarkdownToHtml("# Title text\n\nbody");
    EXPECT_EQ(html.find("id="), std::string::npos);
    // rfind from position 0 can only match at the start, so this asserts that the output begins
    // with the header tag.
    EXPECT_EQ(html.rfind("<h1>", 0), 0u);
}

// A view that ends right at the end of readable memory: the parser must not read beyond it,
// whatever the text (an unclosed link at the very end once made it do so).
TEST(MarkdownToHtml, AViewAtTheEndOfReadableMemoryIsEnough) {
    const long page = sysconf(_SC_PAGESIZE);
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* guard = static_cast<char*>(pages) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    for (const std::string text : {"[](()", "[a](<b", "*a", "`", "<div", "[x]: <y"}) {
        // Each text ends on the last readable byte, so reading even one byte past the view faults
        // on the guard page.
        char* at = guard - text.size();
        std::memcpy(at, text.data(), text.size());
        EXPECT_EQ(MarkdownToHtml(std::string_view(at, text.size())), MarkdownToHtml(text)) << text;
    }
    munmap(pages, 2 * page);
}

}  // namespace
}  // namespace qv
