// The annotation page (kavolta-annotate --report), built from web/ like the report's: the text before and after its
// data.
#pragma once

#include <string_view>

namespace kavolta {

// The page up to its embedded data, then the rest. The data, JSON script elements with every '<' escaped, go
// between the two.
std::string_view annotate_page_head();
std::string_view annotate_page_tail();

}  // namespace kavolta
