// Continuing an interrupted matrix run from the JSON Lines file it was writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matrix/matrix_records.h"

namespace kavolta {

class MatrixResume {
public:
    // Reads the JSON file `path` of an interrupted run, changing nothing. A
    // file that does not exist, or does not hold its run and site lines whole,
    // resumes nothing. Otherwise its run line must be this run's (same sites'
    // source, options and share) and its site lines those this run writes
    // (the same sites, loaded alike), else an Error. The complete pair lines
    // that follow are kept, each checked (by the matrix's record reader) to
    // be the pair that `pairs` (this run's, before any is taken) gives in its
    // place, else an Error naming the file and line; anything after them is
    // cut off by cut(). A site whose content changed since the file was
    // written (its files' or its library entry's SHA-256) is an Error that
    // says so. `info` outlives this.
    MatrixResume(const std::string& path, const MatrixInfo& info, SitePairs pairs);

    // The run and site lines are in the file already: they are not written again.
    bool has_header() const { return has_header_; }
    long long kept() const { return kept_; }

    // Cuts the file after its last kept pair (once every output is open).
    void cut() const;

    // Hands the kept pairs to `writers` and `matrix` in order, each checked
    // against the next pair `pairs` gives; returns the number of failed ones.
    long long replay(SitePairs& pairs, const std::vector<PairWriter*>& writers, SiteMatrix& matrix) const;

private:
    // Why the site line `line` (line `number`) is not the line of `site` this run writes.
    Error site_error(const std::string& line, long long number, const MatrixSite& site) const;

    std::string path_;
    const MatrixInfo& info_;
    bool has_header_ = false;
    long long kept_ = 0;
    std::uintmax_t keep_bytes_ = 0;
};

}  // namespace kavolta
