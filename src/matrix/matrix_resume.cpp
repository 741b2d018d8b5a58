#include "matrix/matrix_resume.h"

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "matrix/matrix_json.h"
#include "matrix/matrix_reader.h"
#include "report/json_reader.h"

namespace kavolta {

namespace {

Error resume_error(const std::string& path, const std::string& problem) {
    return Error(format("ERROR:\tCannot resume from %s: %s\n", path.c_str(), problem.c_str()), ErrorKind::Output);
}

// The next line, when it ends with a line end.
bool complete_line(std::istream& in, std::string& line) { return std::getline(in, line) && !in.eof(); }

bool is_same_run(const std::string& line, const MatrixInfo& info) {
    try {
        return matrix_run_identity(ordered_json::parse(line)) == matrix_run_identity(matrix_run_json(info));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

MatrixResume::MatrixResume(const std::string& path, const MatrixInfo& info, SitePairs pairs)
    : path_(path), info_(info) {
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
    long long number = 1;
    for (const MatrixSite& site : info.sites) {
        if (!complete_line(in, line)) return;
        ++number;
        if (line + "\n" != json_line(matrix_site_json(site))) throw site_error(line, number, site);
        bytes += line.size() + 1;
    }
    has_header_ = true;
    keep_bytes_ = bytes;
    const PairRecordReader reader(path, info);
    while (complete_line(in, line)) {
        const std::optional<PairResult> pair = reader.read(line, ++number);
        if (!pair) break;
        const std::optional<SitePair> expected = pairs.next();
        if (!expected) throw record_error(path, number, "the run has no pair after the one before it");
        reader.expect(*pair, *expected, number);
        keep_bytes_ += line.size() + 1;
        ++kept_;
    }
}

Error MatrixResume::site_error(const std::string& line, long long number, const MatrixSite& site) const {
    const MatrixSite was = read_site_record(line, site.listing.index, path_, number);
    const MatrixSiteListing& now = site.listing;
    if (was.listing.structure == now.structure && was.listing.site == now.site && was.listing.content != now.content &&
        !now.content.structure_sha256.empty())
        return resume_error(path_, format("its site %d (%s with residue list %s) has changed since the file was "
                                          "written: %s.",
                                          now.index, now.structure.c_str(), now.site.c_str(),
                                          content_change(was.listing.content, now.content).c_str()));
    return resume_error(path_, format("its site %d is not site %d of this run (%s with residue list %s), or "
                                      "did not load alike.",
                                      now.index, now.index, now.structure.c_str(), now.site.c_str()));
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
    const PairRecordReader reader(path_, info_);
    long long failed = 0;
    for (long long k = 0; k < kept_; ++k) {
        const long long number = matrix.sites() + 2 + k;
        std::optional<PairResult> read;
        if (std::getline(in, line)) read = reader.read(line, number);
        const std::optional<SitePair> pair = pairs.next();
        if (!read || !pair) throw resume_error(path_, "the file changed while it was read.");
        reader.expect(*read, *pair, number);
        const PairResult& kept = *read;
        if (!kept.result.ok()) ++failed;
        matrix.add(kept);
        for (PairWriter* w : writers) w->write(kept);
    }
    return failed;
}

}  // namespace kavolta
