#include "matrix/matrix_resume.h"

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "matrix/matrix_json.h"
#include "report/json_reader.h"

namespace kavolta {

namespace {

Error resume_error(const std::string& path, const std::string& problem) {
    return Error(format("ERROR:\tCannot resume from %s: %s\n", path.c_str(), problem.c_str()), ErrorKind::Output);
}

// The next line, when it ends with a line end.
bool complete_line(std::istream& in, std::string& line) { return std::getline(in, line) && !in.eof(); }

bool is_pair_line(const std::string& line) {
    try {
        pair_from_json(ordered_json::parse(line));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool is_same_run(const std::string& line, const MatrixInfo& info) {
    try {
        return matrix_run_identity(ordered_json::parse(line)) == matrix_run_identity(matrix_run_json(info));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

MatrixResume::MatrixResume(const std::string& path, const MatrixInfo& info) : path_(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw resume_error(path, "the file cannot be read.");
    std::string line;
    if (!complete_line(in, line)) return;
    if (!is_same_run(line, info))
        throw resume_error(path,
                           "it was written by another run (its sites' source, options, share or program "
                           "version differ).");
    std::uintmax_t bytes = line.size() + 1;
    for (const MatrixSite& site : info.sites) {
        if (!complete_line(in, line)) return;
        if (line + "\n" != json_line(matrix_site_json(site)))
            throw resume_error(path, format("its site %d is not site %d of this run (%s with residue list %s), or "
                                            "did not load alike.",
                                            site.listing.index, site.listing.index, site.listing.structure.c_str(),
                                            site.listing.site.c_str()));
        bytes += line.size() + 1;
    }
    has_header_ = true;
    keep_bytes_ = bytes;
    while (complete_line(in, line) && is_pair_line(line)) {
        keep_bytes_ += line.size() + 1;
        ++kept_;
    }
}

void MatrixResume::cut() const {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return;
    std::filesystem::resize_file(path_, keep_bytes_, ec);
    if (ec) throw resume_error(path_, "the file cannot be cut after its last complete record.");
}

long long MatrixResume::replay(SitePairs& pairs, const std::vector<PairWriter*>& writers, SiteMatrix& matrix) const {
    if (kept_ == 0) return 0;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    for (int k = 0; k <= matrix.sites(); ++k) std::getline(in, line);  // the run and site lines
    long long failed = 0;
    for (long long k = 0; k < kept_; ++k) {
        if (!std::getline(in, line)) throw resume_error(path_, "the file changed while it was read.");
        const PairResult kept = pair_from_json(ordered_json::parse(line));
        const std::optional<SitePair> pair = pairs.next();
        if (!pair || pair->number != kept.pair.number || pair->reference != kept.pair.reference ||
            pair->target != kept.pair.target)
            throw resume_error(path_, format("its pair %lld (site %d against site %d) is not a pair of this run in "
                                             "its place.",
                                             kept.pair.number, kept.pair.target, kept.pair.reference));
        if (!kept.result.ok()) ++failed;
        matrix.add(kept);
        for (PairWriter* w : writers) w->write(kept);
    }
    return failed;
}

}  // namespace kavolta
