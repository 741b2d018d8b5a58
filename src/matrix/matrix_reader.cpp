#include "matrix/matrix_reader.h"

#include <cmath>
#include <limits>

#include "core/text.h"
#include "matrix/matrix_json.h"
#include "report/json_reader.h"

namespace kavolta {

Error record_error(const std::string& path, long long line, const std::string& problem) {
    return Error(format("ERROR:\t%s, line %lld: %s.\n", path.c_str(), line, problem.c_str()), ErrorKind::InputList);
}

PairRecordReader::PairRecordReader(std::string path, const MatrixInfo& info) : path_(std::move(path)), info_(info) {}

namespace {

// Scores are distances: none (not a number), or finite and not negative; d1, which the matrix keeps, at most 1.
bool score_in_range(double v, double most) { return std::isnan(v) || (v >= 0.0 && v <= most); }

// Whether every number of a record can be read as the field it is: a number
// written as a float is a real quantity (coordinates, scores), never near the
// range of the whole numbers the same fields could be read into.
bool numbers_readable(const ordered_json& j) {
    if (j.is_number_float()) return !std::isfinite(j.get<double>()) || std::fabs(j.get<double>()) < 2147483647.0;
    if (j.is_structured())
        for (const ordered_json& v : j)
            if (!numbers_readable(v)) return false;
    return true;
}

// The problem of a site index read from a record, or "" for a loaded site of the matrix.
std::string site_problem(long long index, const std::vector<MatrixSite>& sites, const char* role) {
    if (index < 1 || index > static_cast<long long>(sites.size()))
        return format("its %s site %lld is not a site of the matrix (1 to %zu)", role, index, sites.size());
    if (!sites[static_cast<std::size_t>(index - 1)].ok())
        return format("its %s site %lld did not load: it is in no pair", role, index);
    return "";
}

// The first problem of a pair record's numbers against the matrix, or "".
std::string pair_problem(const ordered_json& j, const MatrixInfo& info) {
    if (!numbers_readable(j)) return "it holds a number out of range";
    for (const char* key : {"number", "reference", "index"})
        if (!j.at(key).is_number_integer()) return format("its \"%s\" is not a whole number", key);
    const long long number = j.at("number").get<long long>();
    const long long reference = j.at("reference").get<long long>();
    const long long target = j.at("index").get<long long>();
    if (number < 1) return format("its pair number %lld is not a pair number (from 1)", number);
    if (std::string p = site_problem(reference, info.sites, "reference"); !p.empty()) return p;
    if (std::string p = site_problem(target, info.sites, "target"); !p.empty()) return p;
    if (reference == target) return format("it pairs site %lld with itself", reference);
    return "";
}

std::string record_problem(const PairResult& pair, const MatrixInfo& info) {
    const MatrixSiteListing& site = info.sites[static_cast<std::size_t>(pair.pair.target - 1)].listing;
    const TargetResult& r = pair.result;
    if (r.line != site.line || r.target != site.structure || r.site != site.site)
        return format("its target is not site %d of the matrix (%s with residue list %s)", site.index,
                      site.structure.c_str(), site.site.c_str());
    if (r.prefilter.has_value() != info.prefiltered())
        return info.prefiltered() ? "it has no prefilter place, which every pair of a prefiltered matrix has"
                                  : "it has a prefilter place, but the matrix is not prefiltered";
    if (r.prefilter && r.prefilter->rank < 1) return format("its prefilter rank %lld is not a rank", r.prefilter->rank);
    if (!r.ok()) return r.significance ? "it failed, yet it has a P-value" : "";
    if (r.significance.has_value() != info.significance())
        return info.significance() ? "it has no P-value, which every scored pair of a matrix with significance has"
                                   : "it has a P-value, but the matrix was run without significance";
    if (r.significance) {
        const Significance& g = *r.significance;
        if (!(g.p_value >= 0.0 && g.p_value <= 1.0)) return format("its P-value %g is not in [0, 1]", g.p_value);
        if (!(g.e_value >= 0.0 && std::isfinite(g.e_value)))
            return format("its E-value %g is not a finite number of at least 0", g.e_value);
    }
    const Score& s = r.score;
    if (!score_in_range(s.d1, 1.0)) return format("its d1 %g is not in [0, 1]", s.d1);
    for (double d : {s.d2, s.d3, s.d4})
        if (!score_in_range(d, std::numeric_limits<double>::max())) return format("its score %g is not a distance", d);
    for (int n : {s.nb_either, s.nb_both, s.nb_similar, s.nb_polar, r.residue_count})
        if (n < 0) return format("its count %d is negative", n);
    return "";
}

}  // namespace

MatrixSite read_site_record(const std::string& line, int index, const std::string& path, long long line_number) {
    const ordered_json j = ordered_json::parse(line, nullptr, false);
    std::string problem;
    MatrixSite site;
    try {
        if (record_kind(j) != "site") throw std::invalid_argument("not a site");
        if (!numbers_readable(j)) problem = "it holds a number out of range";
        if (problem.empty()) site = matrix_site_from_json(j);
    } catch (const std::exception&) {
        problem = "it is not a whole site record";
    }
    if (problem.empty() && site.listing.index != index)
        problem = format("it is site %d where site %d should come", site.listing.index, index);
    if (problem.empty() && (site.listing.line < 0 || site.residue_count < 0))
        problem = "its input list line or residue count is negative";
    if (!problem.empty()) throw record_error(path, line_number, problem);
    return site;
}

std::optional<PairResult> PairRecordReader::read(const std::string& line, long long line_number) const {
    const ordered_json j = ordered_json::parse(line, nullptr, false);
    if (record_kind(j) != "pair") return std::nullopt;
    std::string problem;
    PairResult pair;
    try {
        problem = pair_problem(j, info_);
        // Only numbers checked above are cast to the sites' type.
        if (problem.empty()) pair = pair_from_json(j);
    } catch (const std::exception&) {
        problem = "it is not a whole pair record";
    }
    if (problem.empty()) problem = record_problem(pair, info_);
    if (!problem.empty()) throw record_error(path_, line_number, problem);
    return pair;
}

void PairRecordReader::expect(const PairResult& record, const SitePair& expected, long long line_number) const {
    const SitePair& p = record.pair;
    if (p.number != expected.number || p.reference != expected.reference || p.target != expected.target)
        throw record_error(
            path_, line_number,
            format("its pair %lld (site %d against site %d) is not the pair of this run in its place "
                   "(pair %lld: site %d against site %d)",
                   p.number, p.target, p.reference, expected.number, expected.target, expected.reference));
}

void PairOrder::check(const PairResult& record, long long number, const std::string& path, long long line_number) {
    const SitePair& p = record.pair;
    if (p.number != number)
        throw record_error(path, line_number,
                           format("it holds pair %lld where pair %lld should come", p.number, number));
    if (p.reference < reference_ || (p.reference == reference_ && p.target <= target_))
        throw record_error(path, line_number,
                           format("its pair %lld (site %d against site %d) does not come after the pair before it "
                                  "(site %d against site %d)",
                                  p.number, p.target, p.reference, target_, reference_));
    reference_ = p.reference;
    target_ = p.target;
}

}  // namespace kavolta
