// Continuing an interrupted run from the JSON Lines file it was writing.
#pragma once

#include <string>
#include <vector>

#include "screen/target_source.h"
#include "report/result_writer.h"

namespace kavolta {

class ResumedRun {
public:
    // Reads the JSON file `path` of an interrupted run. A file that does not
    // exist, or holds no complete line, resumes nothing. Otherwise its first
    // line must be `run_line` (same reference, options and share), else an
    // Error. The complete target lines that follow are kept; a last line
    // without its line end (a write cut short), a closing line and anything
    // after the first line that is not a target record are cut off the file.
    ResumedRun(const std::string& path, const std::string& run_line);

    // The run line is in the file already: the JSON writer must not repeat it.
    bool has_run_line() const { return has_run_line_; }
    long long kept() const { return kept_; }

    // Hands the kept records to `writers` in order, each checked against the
    // next target that `source` gives (same index, input-list line, structure
    // and residue list files), and returns the number of failed ones.
    long long replay(TargetSource& source, const std::vector<ResultWriter*>& writers) const;

private:
    std::string path_;
    bool has_run_line_ = false;
    long long kept_ = 0;
};

}  // namespace kavolta
