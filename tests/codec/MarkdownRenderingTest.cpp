#include <gtest/gtest.h>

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
    EXPECT_EQ(html.rfind("<h1>", 0), 0u);
}

}  // namespace
}  // namespace qv
