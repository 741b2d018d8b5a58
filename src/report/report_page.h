// The HTML report's page, built from web/ (page, style, code, viewer library): the text before and after its data.
#pragma once

#include <string_view>

namespace kavolta {

// The page up to its embedded data, then the rest. The data, a JSON document
// with every '<' escaped, goes between the two.
std::string_view report_page_head();
std::string_view report_page_tail();

}  // namespace kavolta
