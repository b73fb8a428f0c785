// The read view's HTML: plain CommonMark, no extensions, raw HTML kept.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string MarkdownToHtml(std::string_view markdown);

}  // namespace qv
