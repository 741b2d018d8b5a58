#include "screen/view_outputs.h"

#include <filesystem>
#include <fstream>

#include "report/html_report.h"
#include "report/transfer_file.h"
#include "report/viewer_scripts.h"
#include "screen/target_source.h"
#include "site/input_list.h"

namespace kavolta {

long long count_targets(const std::string& input_list, const Shard& shard) {
    std::error_code ec;
    if (input_list.empty() || !std::filesystem::is_regular_file(input_list, ec)) return -1;
    std::ifstream in(input_list, std::ios::binary);
    if (!in) return -1;
    InputList list(in);
    long long sites = 0;
    while (list.next()) ++sites;
    return share_size(sites > 0 ? sites - 1 : 0, shard);
}

void add_view_writers(std::vector<std::unique_ptr<ResultWriter>>& writers, OutputFiles& files,
                      const ViewOutputs& where, const AnswerOrder& answer) {
    if (!where.report.empty())
        writers.push_back(answer(std::make_unique<HtmlReportWriter>(files.add(where.report, "report"), where.report,
                                                                    local_date_text(), !where.transfer.empty())));
    if (!where.pymol.empty())
        writers.push_back(std::make_unique<ViewerScriptWriter>(ViewerProgram::Pymol, files.add(where.pymol, "pymol"),
                                                               where.pymol, where.view_top, where.transfer));
    if (!where.chimerax.empty())
        writers.push_back(std::make_unique<ViewerScriptWriter>(
            ViewerProgram::Chimerax, files.add(where.chimerax, "chimerax"), where.chimerax, where.view_top,
            where.transfer));
    if (!where.transfer.empty())
        writers.push_back(answer(std::make_unique<TransferWriter>(files.add(where.transfer, "transfer-ligands"),
                                                                  where.transfer,
                                                                  transfer_format_of(where.transfer, "--transfer-ligands"))));
}

}  // namespace kavolta
