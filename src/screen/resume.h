// Continuing an interrupted run from the JSON Lines file it was writing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/json_writer.h"
#include "report/result_writer.h"
#include "screen/target_source.h"

namespace kavolta {

class ResumedRun {
public:
    // Reads the JSON file `path` of an interrupted run, changing nothing. A
    // file that does not exist, or holds no complete line, resumes nothing.
    // Otherwise its first line must be a run line of the same run as `run`
    // (same reference, options and share; where the outputs go may differ),
    // else an Error. The complete target lines that follow are kept; a last
    // line without its line end (a write cut short), a closing line and
    // anything after the first line that is not a target record are cut off
    // by cut().
    ResumedRun(const std::string& path, const ordered_json& run);

    // The run line is in the file already: the JSON writer must not repeat it.
    bool has_run_line() const { return has_run_line_; }
    long long kept() const { return kept_; }

    // Cuts the file after its last kept record (once every output is open).
    void cut() const;

    // Hands the kept records to `writers` in order, each checked against the
    // next target that `source` gives (same index, input-list line, structure
    // and site), and returns the number of failed ones. With `views`, each
    // record gets its site view loaded again (sites by ligand with
    // `ligand_cutoff`), as the run would have loaded it.
    long long replay(TargetSource& source, const std::vector<ResultWriter*>& writers, bool views,
                     std::optional<double> ligand_cutoff) const;

private:
    std::string path_;
    bool has_run_line_ = false;
    long long kept_ = 0;
    std::uintmax_t keep_bytes_ = 0;
};

}  // namespace kavolta
