#include "report/table_writer.h"

#include "core/text.h"

namespace kavolta {

std::string table_header(bool prefilter, bool self, bool significance, bool cascade) {
    return std::string("index\ttarget\tsite\tresidues\td1\td2\td3\td4\tn\tn2\tn3\tn4\tstatus\tmessage\t"
                       "r11\tr12\tr13\tr21\tr22\tr23\tr31\tr32\tr33\tt1\tt2\tt3\tmode") +
           (prefilter ? "\tprefilter_score\tprefilter_rank" : "") + (self ? "\tself" : "") +
           (significance ? "\tp_value\te_value" : "") +
           (prefilter && cascade ? "\tdescriptor_score\tdescriptor_rank\n" : "\n");
}

bool has_cascade(const RunInfo& run) {
    const auto on = run.options.find("prefilter_coarse");
    return on != run.options.end() && on->is_boolean() && on->get<bool>();
}

bool has_significance(const RunInfo& run) {
    const auto on = run.options.find("significance");
    return on != run.options.end() && on->is_boolean() && on->get<bool>();
}

std::string table_field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// A row up to the significance columns (without its line end), and the
// cascade's columns that end it.
std::string row_body(const TargetResult& r) {
    std::string row = format("%lld\t", r.index) + table_field(r.target) + "\t" + table_field(r.site) + "\t";
    if (r.ok()) {
        const Score& s = r.score;
        row += format("%d\t%.4f\t%.4f\t%.4f\t%.4f\t%d\t%d\t%d\t%d\t", r.residue_count, s.d1, s.d2, s.d3, s.d4,
                      s.nb_either, s.nb_both, s.nb_similar, s.nb_polar);
    } else {
        row += "\t\t\t\t\t\t\t\t\t";
    }
    row += r.status() + "\t" + table_field(r.message());
    if (r.ok()) {
        for (const auto& line : r.rotation)
            for (double v : line) row += format("\t%.10f", v);
        row += format("\t%.6f\t%.6f\t%.6f", r.translation.x, r.translation.y, r.translation.z);
    } else {
        row += std::string(12, '\t');
    }
    row += "\t" + r.mode;
    if (r.prefilter) row += format("\t%.6f\t%lld", r.prefilter->score, r.prefilter->rank);
    if (r.self) row += std::string("\t") + self_match_name(*r.self);
    return row;
}
std::string row_end(const TargetResult& r) {
    if (!r.prefilter || !r.prefilter->descriptor) return "\n";
    return format("\t%.6f\t%lld\n", r.prefilter->descriptor->score, r.prefilter->descriptor->rank);
}
std::string significance_fields(const TargetResult& r) {
    return r.significance ? format("\t%.3e\t%.3e", r.significance->p_value, r.significance->e_value) : "";
}

}  // namespace

std::string table_row(const TargetResult& r) { return row_body(r) + significance_fields(r) + row_end(r); }

std::string table_row(const TargetResult& r, bool significance) {
    // A failed target has no significance: its fields are empty.
    const std::string fields = significance && !r.significance ? "\t\t" : significance_fields(r);
    return row_body(r) + fields + row_end(r);
}

void TableWriter::check() {
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the table to %s\n", name_.c_str()), ErrorKind::Output);
}

void TableWriter::begin(const RunInfo& run) {
    // A prefiltered run's records each carry their place (table_row).
    const auto prefilter = run.options.find("prefilter");
    significance_ = has_significance(run);
    // A library screen marks the reference's own sites (TargetResult::self).
    if (header_)
        out_ << table_header(prefilter != run.options.end() && !prefilter->is_null(), run.options.contains("library"),
                             significance_, has_cascade(run));
    check();
}

void TableWriter::write(const TargetResult& result) {
    out_ << table_row(result, significance_);
    check();
}

}  // namespace kavolta
