// The results as JSON Lines: a line describing the run, one line per target, and a closing line.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "core/utf8.h"
#include "report/result_writer.h"

namespace kavolta {

using ordered_json = nlohmann::ordered_json;

// Sets `object[key]` to `text`. JSON holds Unicode text: a text that is not
// valid UTF-8 is stored with each invalid byte replaced by U+FFFD, and its
// exact bytes are added as `key + "_bytes"`, in lower-case hexadecimal.
void set_text(ordered_json& object, const std::string& key, const std::string& text);

// {"record": "run", ...}: program, version, reference and every option in force;
// for one share of a split screen, "shard": [index, count].
ordered_json run_json(const RunInfo& run);
// {"record": "target", ...}: the table's fields (numbers as numbers, at full
// precision; a distance that is not a number as null), "rotation" (3x3, rows),
// "translation", "matched", "center" and "transfo", and with details "fingerprint".
ordered_json target_json(const TargetResult& result);
// {"record": "end", ...}: the counts of a finished run ("targets": the target
// lines of the input list, also for one share of it) and the input list's digest.
ordered_json end_json(const RunSummary& summary);
// One line of JSON Lines (invalid UTF-8 replaced, see set_text), with its line end.
std::string json_line(const ordered_json& value);

class JsonWriter : public ResultWriter {
public:
    // With `header` false the run line is taken as written already (a resumed run).
    JsonWriter(std::ostream& out, std::string name, bool header = true)
        : out_(out), name_(std::move(name)), header_(header) {}
    void begin(const RunInfo& run) override;
    void write(const TargetResult& result) override;
    void end(const RunSummary& summary) override;

private:
    void put(const ordered_json& value);
    std::ostream& out_;
    std::string name_;
    bool header_;
};

}  // namespace kavolta
