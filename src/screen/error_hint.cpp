#include "screen/error_hint.h"

#include "core/text.h"

namespace kavolta {

std::string input_line_hint(const RunSettings& settings, long long line, ListedSite site) {
    if (!settings.log_is_terminal || line <= 0) return "";
    const std::string where = settings.infile.empty() ? format("Line %lld of the input list", line)
                                                      : format("%s:%lld", settings.infile.c_str(), line);
    if (site == ListedSite::Reference)
        return format("HINT:\t%s names the reference. --check lists every line of the input list that fails.\n",
                      where.c_str());
    return format("HINT:\t%s names this target. --check lists every line of the input list that fails; "
                  "--keep-going skips the targets that fail and goes on.\n",
                  where.c_str());
}

}  // namespace kavolta
