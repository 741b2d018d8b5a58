#include "report/json_writer.h"

#include <cmath>

#include "core/text.h"
#include "core/utf8.h"

namespace kavolta {

void set_text(ordered_json& object, const std::string& key, const std::string& text) {
    object[key] = text;
    if (!is_valid_utf8(text)) {
        static const char* const digits = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : text) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        object[key + "_bytes"] = hex;
    }
}

namespace {

ordered_json number(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

ordered_json point_json(const Point& p) { return ordered_json::array({number(p.x), number(p.y), number(p.z)}); }

ordered_json residue_json(const ResidueLabel& r) {
    ordered_json j;
    set_text(j, "chain", std::string(1, r.chain));
    j["number"] = r.number;
    set_text(j, "name", r.name);
    set_text(j, "type", std::string(1, r.type));
    return j;
}

ordered_json dump_json(const FingerprintDump& dump) {
    ordered_json rows = ordered_json::array();
    for (const FingerprintCell& c : dump) {
        ordered_json row;
        row["residue"] = c.occupied ? residue_json(c.residue) : ordered_json(nullptr);
        row["values"] = c.values;
        rows.push_back(row);
    }
    return rows;
}

ordered_json transfo_json(const Transfo& t) {
    ordered_json j;
    j["translation"] = point_json(t.translation);
    j["angles"] = ordered_json::array({t.rotation.alpha, t.rotation.beta, t.rotation.gamma});
    return j;
}

}  // namespace

ordered_json run_json(const RunInfo& run) {
    ordered_json j;
    j["record"] = "run";
    j["program"] = "kavolta";
    j["version"] = run.version;
    ordered_json ref;
    set_text(ref, "structure", run.reference);
    set_text(ref, "site", run.reference_site);
    ref["line"] = run.reference_line;
    ref["residues"] = run.residue_count;
    ref["center"] = point_json(run.center);
    if (run.details) ref["fingerprint"] = dump_json(run.reference_fingerprint);
    j["reference"] = ref;
    j["search"] = run.search;
    j["details"] = run.details;
    j["options"] = run.options;
    if (run.shard) j["shard"] = ordered_json::array({run.shard->index, run.shard->count});
    return j;
}

ordered_json target_json(const TargetResult& r) {
    ordered_json j;
    j["record"] = "target";
    j["index"] = r.index;
    j["line"] = r.line;
    set_text(j, "target", r.target);
    set_text(j, "site", r.site);
    if (r.prefilter) {
        j["prefilter_score"] = r.prefilter->score;
        j["prefilter_rank"] = r.prefilter->rank;
        if (r.prefilter->descriptor) {
            j["descriptor_score"] = r.prefilter->descriptor->score;
            j["descriptor_rank"] = r.prefilter->descriptor->rank;
        }
    }
    if (r.self) {
        if (*r.self == SelfMatch::None)
            j["self"] = nullptr;
        else
            j["self"] = self_match_name(*r.self);
    }
    if (r.ok()) {
        j["residues"] = r.residue_count;
        j["d1"] = number(r.score.d1);
        j["d2"] = number(r.score.d2);
        j["d3"] = number(r.score.d3);
        j["d4"] = number(r.score.d4);
        j["n"] = r.score.nb_either;
        j["n2"] = r.score.nb_both;
        j["n3"] = r.score.nb_similar;
        j["n4"] = r.score.nb_polar;
    } else {
        for (const char* key : {"residues", "d1", "d2", "d3", "d4", "n", "n2", "n3", "n4"}) j[key] = nullptr;
    }
    j["status"] = r.status();
    j["mode"] = r.mode;
    set_text(j, "message", r.message());
    if (!r.ok()) {
        set_text(j, "error", r.error);
        return j;
    }
    j["rotation"] = ordered_json::array();
    for (const auto& row : r.rotation) j["rotation"].push_back(ordered_json::array({row[0], row[1], row[2]}));
    j["translation"] = point_json(r.translation);
    ordered_json matched = ordered_json::array();
    for (const MatchedPair& p : r.matched) {
        ordered_json m;
        m["reference"] = residue_json(p.reference);
        m["target"] = residue_json(p.target);
        m["triangle"] = p.triangle;
        m["local_distance"] = number(p.local_distance);
        m["side_chain_distance"] = number(p.side_chain_distance);
        matched.push_back(m);
    }
    j["matched"] = matched;
    j["center"] = point_json(r.center);
    j["transfo"] = transfo_json(r.transfo);
    if (r.fingerprint) j["fingerprint"] = dump_json(*r.fingerprint);
    if (r.significance) {
        j["p_value"] = number(r.significance->p_value);
        j["e_value"] = number(r.significance->e_value);
    }
    return j;
}

ordered_json end_json(const RunSummary& s) {
    ordered_json j;
    j["record"] = "end";
    j["targets"] = s.targets;
    j["failed"] = s.failed;
    j["list_digest"] = s.list_digest;
    return j;
}

std::string json_line(const ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void JsonWriter::put(const ordered_json& value) {
    out_ << json_line(value);
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the JSON results to %s\n", name_.c_str()), ErrorKind::Output);
}

void JsonWriter::begin(const RunInfo& run) {
    if (header_) put(run_json(run));
}

void JsonWriter::write(const TargetResult& result) { put(target_json(result)); }

void JsonWriter::end(const RunSummary& summary) { put(end_json(summary)); }

}  // namespace kavolta
