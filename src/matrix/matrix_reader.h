// A matrix's pair records read back (resume, merge, MPI): each checked once, here, before anything uses its numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "matrix/matrix_records.h"

namespace kavolta {

// The Error of a record that cannot be what its place in a file needs:
// "ERROR:\t<path>, line <n>: <problem>.\n".
Error record_error(const std::string& path, long long line, const std::string& problem);

// Line `line_number` of `path`, the site line of site `index` (from 1): a
// whole site record of that index, else an Error naming the file and line.
MatrixSite read_site_record(const std::string& line, int index, const std::string& path, long long line_number);

// Reads the pair records of one file of a matrix run whose header is `info`
// (its sites, by index - 1, and whether it is prefiltered).
class PairRecordReader {
public:
    // `path` names the file in errors; `info` outlives the reader.
    PairRecordReader(std::string path, const MatrixInfo& info);

    // Line `line_number` of the file. Nothing when it is not a pair record at
    // all (not JSON, or another record: a closing line, a line cut short).
    // Otherwise the record, checked before it is returned: numbered from 1;
    // its reference and target two different sites of the matrix, both
    // loaded; its target record naming the target site as its site line does
    // (index, input list line, structure file and site); scores in [0, 1] or
    // none, counts not negative, a prefilter place exactly when the run is
    // prefiltered. An Error naming the file and line otherwise.
    std::optional<PairResult> read(const std::string& line, long long line_number) const;

    // Checks that `record` (read from line `line_number`) is `expected`, the
    // pair this run has in its place: an Error naming the file and line otherwise.
    void expect(const PairResult& record, const SitePair& expected, long long line_number) const;

private:
    std::string path_;
    const MatrixInfo& info_;
};

// The pairs' order of a matrix without its pair list (a prefiltered run's
// merge), over every file of the run: each record's number is the one after
// the last, and its sites come after the last record's (by reference, then
// target).
class PairOrder {
public:
    // `number` is the pair expected next (from 1); `record` was read from
    // line `line_number` of `path`.
    void check(const PairResult& record, long long number, const std::string& path, long long line_number);

private:
    int reference_ = 0, target_ = 0;
};

}  // namespace kavolta
