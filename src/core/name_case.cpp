#include "core/name_case.h"

#include "core/text.h"

namespace kavolta {

namespace {
std::string ascii_upper_case(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}
}  // namespace

std::string name_differing_in_case(const std::string& name, const std::vector<std::string>& names) {
    const std::string upper = ascii_upper_case(name);
    std::string found;
    for (const std::string& n : names)
        if (n != name && ascii_upper_case(n) == upper) found = n;
    return found;
}

std::string case_difference_note(const std::string& found, const std::string& given) {
    return format("\"%s\" differs from \"%s\" only in case, and names must match exactly", found.c_str(), given.c_str());
}

}  // namespace kavolta
