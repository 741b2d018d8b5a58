#include "matrix/matrix_json.h"

#include <stdexcept>

#include "core/text.h"
#include "report/json_reader.h"

namespace kavolta {

ordered_json matrix_run_json(const MatrixInfo& info) {
    ordered_json j;
    j["record"] = "run";
    j["program"] = "kavolta-matrix";
    j["version"] = info.version;
    if (info.library.empty())
        j["library"] = nullptr;
    else
        set_text(j, "library", info.library);
    j["search"] = info.search;
    j["options"] = info.options;
    if (info.shard) j["shard"] = ordered_json::array({info.shard->index, info.shard->count});
    return j;
}

namespace {

// A failed site's message: its error without "ERROR:" prefixes, and where it is listed.
std::string site_message(const MatrixSite& site) {
    TargetResult named;
    named.failure = site.failure;
    named.error = site.error;
    named.line = site.listing.line;
    named.target = site.listing.structure;
    named.site = site.listing.site;
    return named.message();
}

// A digest, or null when there is none.
ordered_json digest_json(const std::string& digest) {
    return digest.empty() ? ordered_json(nullptr) : ordered_json(digest);
}

std::string digest_from_json(const ordered_json& j) { return j.is_null() ? std::string() : j.get<std::string>(); }

}  // namespace

ordered_json matrix_site_json(const MatrixSite& site) {
    ordered_json j;
    j["record"] = "site";
    j["index"] = site.listing.index;
    j["line"] = site.listing.line;
    set_text(j, "label", site.listing.label);
    set_text(j, "structure", site.listing.structure);
    set_text(j, "site", site.listing.site);
    j["library"] = site.listing.from_library;
    j["sha256"] = digest_json(site.listing.content.structure_sha256);
    j["site_sha256"] = digest_json(site.listing.content.site_sha256);
    j["status"] = site.ok() ? std::string("ok") : std::string(error_keyword(*site.failure));
    j["residues"] = site.ok() ? ordered_json(site.residue_count) : ordered_json(nullptr);
    set_text(j, "message", site.ok() ? std::string() : site_message(site));
    if (!site.ok()) set_text(j, "error", site.error);
    return j;
}

MatrixSite matrix_site_from_json(const ordered_json& j) {
    MatrixSite site;
    site.listing.index = j.at("index").get<int>();
    site.listing.line = j.at("line").get<long long>();
    site.listing.label = text_from_json(j, "label");
    site.listing.structure = text_from_json(j, "structure");
    site.listing.site = text_from_json(j, "site");
    site.listing.from_library = j.at("library").get<bool>();
    site.listing.content = SiteContent{digest_from_json(j.at("sha256")), digest_from_json(j.at("site_sha256"))};
    const std::string status = j.at("status").get<std::string>();
    if (status == "ok") {
        site.residue_count = j.at("residues").get<int>();
    } else {
        site.failure = kind_from_keyword(status);
        site.error = text_from_json(j, "error");
    }
    return site;
}

ordered_json pair_json(const PairResult& pair) {
    ordered_json j;
    j["record"] = "pair";
    j["number"] = pair.pair.number;
    j["reference"] = pair.pair.reference;
    const ordered_json target = target_json(pair.result);
    for (auto it = target.begin(); it != target.end(); ++it)
        if (it.key() != "record") j[it.key()] = it.value();
    return j;
}

PairResult pair_from_json(const ordered_json& j) {
    if (record_kind(j) != "pair") throw std::invalid_argument("not a pair record");
    PairResult pair;
    pair.pair.number = j.at("number").get<long long>();
    pair.pair.reference = j.at("reference").get<int>();
    pair.result = target_from_json(j);
    pair.pair.target = static_cast<int>(pair.result.index);
    return pair;
}

ordered_json matrix_end_json(const MatrixInfo& info, const MatrixSummary& summary) {
    long long failed_sites = 0;
    for (const MatrixSite& s : info.sites) failed_sites += s.ok() ? 0 : 1;
    ordered_json j;
    j["record"] = "end";
    j["sites"] = static_cast<long long>(info.sites.size());
    j["failed_sites"] = failed_sites;
    j["pairs"] = summary.pairs;
    j["failed"] = summary.failed;
    return j;
}

std::string matrix_run_identity(ordered_json run) {
    run.erase("shard");
    return json_line(run);
}

std::string pair_transport_line(const PairResult& pair) {
    ordered_json j = ordered_json::parse(transport_line(pair.result));
    j["record"] = "pair";
    j["number"] = pair.pair.number;
    j["reference"] = pair.pair.reference;
    return json_line(j);
}

PairResult pair_transport_record(std::string_view line) {
    const ordered_json j = ordered_json::parse(line);
    PairResult pair = pair_from_json(j);
    pair.result.log = text_from_json(j, "log");
    return pair;
}

void MatrixJsonWriter::put(const ordered_json& value) {
    out_ << json_line(value);
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the JSON results to %s\n", name_.c_str()), ErrorKind::Output);
}

void MatrixJsonWriter::begin(const MatrixInfo& info) {
    if (!header_) return;
    put(matrix_run_json(info));
    for (const MatrixSite& site : info.sites) put(matrix_site_json(site));
}

void MatrixJsonWriter::write(const PairResult& pair) { put(pair_json(pair)); }

void MatrixJsonWriter::end(const MatrixInfo& info, const MatrixSummary& summary) {
    put(matrix_end_json(info, summary));
}

}  // namespace kavolta
