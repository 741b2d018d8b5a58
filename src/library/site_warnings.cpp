#include "library/site_warnings.h"

namespace kavolta {

std::vector<std::string> site_warning_lines(const std::string& log) {
    constexpr std::string_view kWarning = "WARNING:\t";
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string_view line(log.data() + start, end - start);
        if (line.substr(0, kWarning.size()) == kWarning) line.remove_prefix(kWarning.size());
        if (!line.empty()) lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::string named_site_warnings(const std::string& site_id, const std::string& log) {
    constexpr std::string_view kWarning = "WARNING:\t";
    std::string out;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string_view line(log.data() + start, end - start);
        if (line.substr(0, kWarning.size()) == kWarning)
            out.append(kLibrarySiteWarning).append(site_id).append(": ").append(line.substr(kWarning.size()));
        else
            out.append(line);  // not a warning (an error): as written
        if (!line.empty() || end < log.size()) out.append("\n");
        start = end + 1;
    }
    return out;
}

}  // namespace kavolta
