// A matrix run as JSON Lines: its run line, one line per site, one per searched pair and a closing line; and back.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "matrix/matrix_records.h"
#include "report/json_writer.h"

namespace kavolta {

// {"record": "run", "program": "kavolta-matrix", "version", "library" (or
// null), "search", "options"}, with "shard": [I, N] for one share.
ordered_json matrix_run_json(const MatrixInfo& info);
// {"record": "site", "index", "line", "label", "structure", "site",
// "library", "sha256", "site_sha256", "status", "residues", "message"}, with
// "error" for a site that failed. "sha256" is the structure file's digest
// (a library site's: its entry's), "site_sha256" the residue list file's
// (null for a site named by its ligand, from a library, or that failed).
ordered_json matrix_site_json(const MatrixSite& site);
// {"record": "pair", "number", "reference", then the target record of a
// screen ("index" is the target site's)}.
ordered_json pair_json(const PairResult& pair);
// {"record": "end", "sites", "failed_sites", "pairs", "failed"}.
ordered_json matrix_end_json(const MatrixInfo& info, const MatrixSummary& summary);

// Read back, giving records that write the same lines. Throw
// nlohmann::json::exception (or std::invalid_argument) on a line that is not one.
MatrixSite matrix_site_from_json(const ordered_json& j);
PairResult pair_from_json(const ordered_json& j);

// The run line without its share: two runs with the same identity search the
// same pairs the same way.
std::string matrix_run_identity(ordered_json run);

// A pair's record with what its search wrote on the log, between processes.
std::string pair_transport_line(const PairResult& pair);
PairResult pair_transport_record(std::string_view line);

// Writes the JSON Lines as the run goes: the run and site lines in begin()
// (unless a resumed run's file holds them), each pair as it comes, the
// closing line in end(); every line flushed.
class MatrixJsonWriter : public PairWriter {
public:
    MatrixJsonWriter(std::ostream& out, std::string name, bool header = true)
        : out_(out), name_(std::move(name)), header_(header) {}
    void begin(const MatrixInfo& info) override;
    void write(const PairResult& pair) override;
    void end(const MatrixInfo& info, const MatrixSummary& summary) override;

private:
    void put(const ordered_json& value);
    std::ostream& out_;
    std::string name_;
    bool header_;
};

}  // namespace kavolta
