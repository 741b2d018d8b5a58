// Reading the JSON Lines records back: the run, target and end lines as the JSON writer wrote them.
#pragma once

#include <string>
#include <string_view>

#include "report/json_writer.h"

namespace kavolta {

// The exact text of `object[key]`: the bytes of "<key>_bytes" when the JSON
// writer stored them (a text that is not UTF-8), else the string itself.
std::string text_from_json(const ordered_json& object, const std::string& key);

// The record of each line, such that writing it again gives the same line
// (and the same results text, table row and details). A distance stored as
// null reads back as a quiet NaN. Throws nlohmann::json::exception on a line
// that is not such a record.
RunInfo run_from_json(const ordered_json& run);
TargetResult target_from_json(const ordered_json& target);
RunSummary end_from_json(const ordered_json& end);

// The run line of `run` as text, without the places of its outputs (the
// options report, pymol, chimerax and view_top, which files of earlier
// versions hold): two runs with the same identity score the same targets the
// same way, wherever they write.
std::string run_identity(ordered_json run);

// The "record" field of a parsed line ("run", "target", "end"), or "" when it has none.
std::string record_kind(const ordered_json& line);

// A target record with what the target wrote on the log, for a record that
// travels between processes: target_json plus "log".
std::string transport_line(const TargetResult& result);
TargetResult transport_record(std::string_view line);

}  // namespace kavolta
