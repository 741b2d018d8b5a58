#include "screen/view_outputs.h"

#include <filesystem>
#include <fstream>

#include "screen/output_file.h"
#include "core/text.h"
#include "report/html_report.h"
#include "report/progress_line.h"
#include "report/viewer_scripts.h"
#include "site/input_list.h"

namespace kavolta {

long long count_targets(const std::string& input_list) {
    std::error_code ec;
    if (input_list.empty() || !std::filesystem::is_regular_file(input_list, ec)) return -1;
    std::ifstream in(input_list, std::ios::binary);
    if (!in) return -1;
    InputList list(in);
    long long sites = 0;
    while (list.next()) ++sites;
    return sites > 0 ? sites - 1 : 0;
}

void add_view_writers(std::vector<std::unique_ptr<ResultWriter>>& writers, const RunSettings& s, std::ostream& log) {
    if (!s.report.empty())
        writers.push_back(
            std::make_unique<HtmlReportWriter>(open_output(s.report, "report"), s.report, local_date_text()));
    if (!s.pymol.empty())
        writers.push_back(std::make_unique<ViewerScriptWriter>(ViewerProgram::Pymol, open_output(s.pymol, "pymol"),
                                                               s.pymol, s.view_top));
    if (!s.chimerax.empty())
        writers.push_back(std::make_unique<ViewerScriptWriter>(
            ViewerProgram::Chimerax, open_output(s.chimerax, "chimerax"), s.chimerax, s.view_top));
    if (s.log_is_terminal && !s.verbose)
        writers.push_back(std::make_unique<ProgressLine>(log, count_targets(s.infile)));
}

}  // namespace kavolta
