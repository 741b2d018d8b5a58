#include "screen/resume.h"

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "report/json_reader.h"
#include "site/site_loader.h"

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

}  // namespace

ResumedRun::ResumedRun(const std::string& path, const std::string& run_line) : path_(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw resume_error(path, "the file cannot be read.");
    std::string line;
    bool complete = false;
    std::uintmax_t keep = 0;
    if (read_line(in, line, complete) && complete) {
        if (line + "\n" != run_line)
            throw resume_error(path,
                               "it was written by another run (its reference, options, share or program "
                               "version differ).");
        has_run_line_ = true;
        keep = line.size() + 1;
        while (read_line(in, line, complete) && complete && is_target_line(line)) {
            keep += line.size() + 1;
            ++kept_;
        }
    }
    in.close();
    std::filesystem::resize_file(path, keep, ec);
    if (ec) throw resume_error(path, "the file cannot be cut after its last complete record.");
}

long long ResumedRun::replay(TargetSource& source, const std::vector<ResultWriter*>& writers) const {
    if (kept_ == 0) return 0;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the run line
    long long failed = 0;
    for (long long k = 0; k < kept_; ++k) {
        if (!std::getline(in, line)) throw resume_error(path_, "the file changed while it was read.");
        const TargetResult r = target_from_json(ordered_json::parse(line));
        const std::optional<NumberedTarget> target = source.next();
        const SiteLine site = target ? parse_site_line(target->entry.text) : SiteLine{};
        if (!target || target->index != r.index || target->entry.line != r.line || site.structure != r.target ||
            site.residue_list != r.site)
            throw resume_error(path_, format("its target %lld (input list line %lld: %s with residue list %s) is not "
                                             "that of the input list given.",
                                             r.index, r.line, r.target.c_str(), r.site.c_str()));
        if (!r.ok()) ++failed;
        for (ResultWriter* w : writers) w->write(r);
    }
    return failed;
}

}  // namespace kavolta
