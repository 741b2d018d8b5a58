#include "structure/entry_info.h"

#include <cmath>
#include <cstdlib>

namespace kavolta {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string_view columns(std::string_view line, std::size_t from, std::size_t to) {
    if (line.size() <= from) return {};
    return trimmed(line.substr(from, to - from));
}

void append_words(std::string& out, std::string_view words) {
    if (words.empty()) return;
    if (!out.empty()) out += ' ';
    out += words;
}

}  // namespace

EntryInfo pdb_entry_info(std::string_view text) {
    EntryInfo info;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The header ends where the coordinates begin.
        if (line.substr(0, 4) == "ATOM" || line.substr(0, 6) == "HETATM" || line.substr(0, 5) == "MODEL") break;
        if (line.substr(0, 6) == "HEADER") {
            info.id = std::string(columns(line, 62, 66));
        } else if (line.substr(0, 6) == "TITLE ") {
            append_words(info.title, columns(line, 10, 80));
        } else if (line.substr(0, 6) == "EXPDTA") {
            append_words(info.method, columns(line, 10, 79));
        } else if (line.substr(0, 10) == "REMARK   2" && !info.resolution) {
            const std::string_view rest = columns(line, 10, 80);
            if (rest.substr(0, 11) == "RESOLUTION.") {
                const std::string number(trimmed(rest.substr(11)));
                char* stop = nullptr;
                const double value = std::strtod(number.c_str(), &stop);
                if (stop != number.c_str() && std::isfinite(value) && value > 0.0) info.resolution = value;
            }
        }
    }
    return info;
}

}  // namespace kavolta
