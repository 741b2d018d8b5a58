#include "screen/resume.h"

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "report/json_reader.h"

namespace kavolta {

namespace {

Error resume_error(const std::string& path, const std::string& problem) {
    return Error(format("ERROR:\tCannot resume from %s: %s\n", path.c_str(), problem.c_str()), ErrorKind::Output);
}

// The next line and whether it ended with a line end.
bool read_line(std::istream& in, std::string& line, bool& complete) {
    if (!std::getline(in, line)) return false;
    complete = !in.eof();
    return true;
}

bool is_target_line(const std::string& line) {
    try {
        const ordered_json j = ordered_json::parse(line);
        if (record_kind(j) != "target") return false;
        target_from_json(j);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool is_same_run(const std::string& line, const ordered_json& run) {
    try {
        return run_identity(ordered_json::parse(line)) == run_identity(run);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

ResumedRun::ResumedRun(const std::string& path, const ordered_json& run) : path_(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw resume_error(path, "the file cannot be read.");
    std::string line;
    bool complete = false;
    if (read_line(in, line, complete) && complete) {
        if (!is_same_run(line, run))
            throw resume_error(path,
                               "it was written by another run (its reference, options, share or program "
                               "version differ).");
        has_run_line_ = true;
        keep_bytes_ = line.size() + 1;
        while (read_line(in, line, complete) && complete && is_target_line(line)) {
            keep_bytes_ += line.size() + 1;
            ++kept_;
        }
    }
}

void ResumedRun::cut() const {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return;
    std::filesystem::resize_file(path_, keep_bytes_, ec);
    if (ec) throw resume_error(path_, "the file cannot be cut after its last complete record.");
}

long long ResumedRun::replay(TargetSource& source, const std::vector<ResultWriter*>& writers, bool views,
                             std::optional<double> ligand_cutoff) const {
    if (kept_ == 0) return 0;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the run line
    long long failed = 0;
    for (long long k = 0; k < kept_; ++k) {
        if (!std::getline(in, line)) throw resume_error(path_, "the file changed while it was read.");
        TargetResult r = target_from_json(ordered_json::parse(line));
        const std::optional<ScreenTarget> target = source.next();
        if (!target || target->index != r.index || target->line != r.line || target->structure != r.target ||
            target->site != r.site)
            throw resume_error(path_, format("its target %lld (input list line %lld: %s with residue list %s) is not "
                                             "that of the input list given.",
                                             r.index, r.line, r.target.c_str(), r.site.c_str()));
        if (!r.ok()) ++failed;
        if (views && r.ok()) r.view = read_site_view(SiteLine{r.target, r.site}, ligand_cutoff);
        for (ResultWriter* w : writers) w->write(r);
    }
    return failed;
}

}  // namespace kavolta
