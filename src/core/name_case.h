// Names typed in the wrong case: names are matched exactly, and a name in another case is the usual reason nothing
// matches, so messages name the one that was meant.
#pragma once

#include <string>
#include <vector>

namespace kavolta {

// The last of `names` that differs from `name` only in (ASCII) case, or empty when none does.
std::string name_differing_in_case(const std::string& name, const std::vector<std::string>& names);
// The note that says so: "\"REA\" differs from \"rea\" only in case, and names must match exactly".
std::string case_difference_note(const std::string& found, const std::string& given);

}  // namespace kavolta
