#include "report/json_reader.h"

#include <limits>

namespace kavolta {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::invalid_argument("not a hexadecimal digit");
}

double number_from_json(const ordered_json& v) {
    return v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>();
}

Point point_from_json(const ordered_json& v) {
    return Point{number_from_json(v.at(0)), number_from_json(v.at(1)), number_from_json(v.at(2))};
}

char char_from_json(const ordered_json& object, const std::string& key) {
    const std::string text = text_from_json(object, key);
    return text.empty() ? ' ' : text[0];
}

ResidueLabel residue_from_json(const ordered_json& j) {
    ResidueLabel r;
    r.chain = char_from_json(j, "chain");
    r.number = j.at("number").get<int>();
    r.name = text_from_json(j, "name");
    r.type = char_from_json(j, "type");
    return r;
}

FingerprintDump dump_from_json(const ordered_json& rows) {
    FingerprintDump dump;
    if (rows.size() != dump.size()) throw std::invalid_argument("a fingerprint dump has 80 rows");
    for (std::size_t k = 0; k < dump.size(); ++k) {
        const ordered_json& row = rows.at(k);
        FingerprintCell& cell = dump[k];
        cell.occupied = !row.at("residue").is_null();
        if (cell.occupied) cell.residue = residue_from_json(row.at("residue"));
        const ordered_json& values = row.at("values");
        for (std::size_t i = 0; i < cell.values.size(); ++i) cell.values[i] = values.at(i).get<int>();
    }
    return dump;
}

}  // namespace

ErrorKind kind_from_keyword(const std::string& keyword) {
    for (ErrorKind kind :
         {ErrorKind::General, ErrorKind::Usage, ErrorKind::Settings, ErrorKind::InputList, ErrorKind::SiteList,
          ErrorKind::Format, ErrorKind::Structure, ErrorKind::MissingResidue, ErrorKind::Output})
        if (error_keyword(kind) == keyword) return kind;
    return ErrorKind::General;
}

std::string text_from_json(const ordered_json& object, const std::string& key) {
    const auto bytes = object.find(key + "_bytes");
    if (bytes == object.end()) return object.at(key).get<std::string>();
    const std::string hex = bytes->get<std::string>();
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd hexadecimal text");
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        text += static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
    return text;
}

std::string run_identity(ordered_json run) {
    if (const auto options = run.find("options"); options != run.end() && options->is_object())
        for (const char* output : {"report", "pymol", "chimerax", "view_top"}) options->erase(output);
    return json_line(run);
}

std::string record_kind(const ordered_json& line) {
    if (!line.is_object()) return "";
    const auto kind = line.find("record");
    return kind != line.end() && kind->is_string() ? kind->get<std::string>() : "";
}

RunInfo run_from_json(const ordered_json& j) {
    RunInfo run;
    run.version = j.at("version").get<std::string>();
    const ordered_json& ref = j.at("reference");
    run.reference = text_from_json(ref, "structure");
    run.reference_site = text_from_json(ref, "site");
    run.reference_line = ref.at("line").get<long long>();
    run.residue_count = ref.at("residues").get<int>();
    run.center = point_from_json(ref.at("center"));
    run.search = j.at("search").get<bool>();
    run.details = j.at("details").get<bool>();
    if (run.details) run.reference_fingerprint = dump_from_json(ref.at("fingerprint"));
    run.options = j.at("options");
    if (const auto shard = j.find("shard"); shard != j.end())
        run.shard = Shard{shard->at(0).get<int>(), shard->at(1).get<int>()};
    return run;
}

TargetResult target_from_json(const ordered_json& j) {
    TargetResult r;
    r.index = j.at("index").get<long long>();
    r.line = j.at("line").get<long long>();
    r.target = text_from_json(j, "target");
    r.site = text_from_json(j, "site");
    if (j.contains("prefilter_rank"))
        r.prefilter = PrefilterPlace{number_from_json(j.at("prefilter_score")), j.at("prefilter_rank").get<long long>(),
                                     std::nullopt};
    if (r.prefilter && j.contains("descriptor_rank"))
        r.prefilter->descriptor = PrefilterPlace::Stage{number_from_json(j.at("descriptor_score")),
                                                        j.at("descriptor_rank").get<long long>()};
    if (const auto self = j.find("self"); self != j.end()) {
        const std::optional<SelfMatch> match =
            self->is_null() ? std::optional<SelfMatch>(SelfMatch::None) : parse_self_match(self->get<std::string>());
        if (!match) throw std::invalid_argument("a target's \"self\" is \"site\", \"entry\" or null");
        r.self = *match;
    }
    r.mode = j.at("mode").get<std::string>();
    const std::string status = j.at("status").get<std::string>();
    if (status != "ok") {
        r.failure = kind_from_keyword(status);
        r.error = text_from_json(j, "error");
        return r;
    }
    r.residue_count = j.at("residues").get<int>();
    r.score.d1 = number_from_json(j.at("d1"));
    r.score.d2 = number_from_json(j.at("d2"));
    r.score.d3 = number_from_json(j.at("d3"));
    r.score.d4 = number_from_json(j.at("d4"));
    r.score.nb_either = j.at("n").get<int>();
    r.score.nb_both = j.at("n2").get<int>();
    r.score.nb_similar = j.at("n3").get<int>();
    r.score.nb_polar = j.at("n4").get<int>();
    const ordered_json& rotation = j.at("rotation");
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k) r.rotation[i][k] = number_from_json(rotation.at(i).at(k));
    r.translation = point_from_json(j.at("translation"));
    for (const ordered_json& m : j.at("matched")) {
        MatchedPair p;
        p.reference = residue_from_json(m.at("reference"));
        p.target = residue_from_json(m.at("target"));
        p.triangle = m.at("triangle").get<int>();
        p.local_distance = number_from_json(m.at("local_distance"));
        p.side_chain_distance = number_from_json(m.at("side_chain_distance"));
        r.matched.push_back(std::move(p));
    }
    r.center = point_from_json(j.at("center"));
    const ordered_json& transfo = j.at("transfo");
    const ordered_json& angles = transfo.at("angles");
    r.transfo = Transfo::from(
        Angle{number_from_json(angles.at(0)), number_from_json(angles.at(1)), number_from_json(angles.at(2))},
        point_from_json(transfo.at("translation")));
    if (const auto dump = j.find("fingerprint"); dump != j.end()) r.fingerprint = dump_from_json(*dump);
    if (j.contains("p_value"))
        r.significance = Significance{number_from_json(j.at("p_value")), number_from_json(j.at("e_value"))};
    return r;
}

RunSummary end_from_json(const ordered_json& j) {
    RunSummary s;
    s.targets = j.at("targets").get<long long>();
    s.failed = j.at("failed").get<long long>();
    s.list_digest = j.at("list_digest").get<std::string>();
    return s;
}

namespace {

// One character as its byte value: it travels whatever it is.
int byte(char c) { return static_cast<unsigned char>(c); }
char from_byte(const ordered_json& v) { return static_cast<char>(v.get<int>()); }

// A site view at full precision (the page rounds its coordinates itself).
ordered_json view_json(const SiteView& view) {
    ordered_json residues = ordered_json::array();
    for (const Residue& r : view.residues) {
        ordered_json atoms = ordered_json::array();
        for (const Atom& a : r.atoms)
            atoms.push_back(ordered_json::array({a.name, byte(a.element), a.coord.x, a.coord.y, a.coord.z}));
        residues.push_back(ordered_json::array({byte(r.chain), r.long_chain, r.number, byte(r.type), r.name, atoms}));
    }
    ordered_json ligands = ordered_json::array();
    for (const ViewLigand& l : view.ligands) {
        ordered_json atoms = ordered_json::array();
        for (const ViewAtom& a : l.atoms)
            atoms.push_back(ordered_json::array({a.name, a.element, a.coord.x, a.coord.y, a.coord.z}));
        ligands.push_back(ordered_json::array({l.name, l.chain, l.number, byte(l.insertion), atoms}));
    }
    ordered_json j;
    j["residues"] = residues;
    j["ligands"] = ligands;
    j["ligand"] = view.ligand;
    j["ligand_index"] = view.ligand_index;
    return j;
}

SiteView view_from_json(const ordered_json& j) {
    SiteView view;
    for (const ordered_json& r : j.at("residues")) {
        Residue residue;
        residue.chain = from_byte(r.at(0));
        residue.long_chain = r.at(1).get<std::string>();
        residue.number = r.at(2).get<int>();
        residue.type = from_byte(r.at(3));
        residue.name = r.at(4).get<std::string>();
        for (const ordered_json& a : r.at(5))
            residue.atoms.push_back(Atom{from_byte(a.at(1)), a.at(0).get<std::string>(),
                                         Point{a.at(2).get<double>(), a.at(3).get<double>(), a.at(4).get<double>()}});
        view.residues.push_back(std::move(residue));
    }
    for (const ordered_json& l : j.at("ligands")) {
        ViewLigand ligand{
            l.at(0).get<std::string>(), l.at(1).get<std::string>(), l.at(2).get<int>(), from_byte(l.at(3)), {}};
        for (const ordered_json& a : l.at(4))
            ligand.atoms.push_back(
                ViewAtom{a.at(0).get<std::string>(), a.at(1).get<std::string>(),
                         Point{a.at(2).get<double>(), a.at(3).get<double>(), a.at(4).get<double>()}});
        view.ligands.push_back(std::move(ligand));
    }
    view.ligand = j.at("ligand").get<std::string>();
    view.ligand_index = j.at("ligand_index").get<int>();
    return view;
}

}  // namespace

std::string transport_line(const TargetResult& result) {
    ordered_json j = target_json(result);
    set_text(j, "log", result.log);
    if (result.view) j["view"] = view_json(*result.view);
    return json_line(j);
}

TargetResult transport_record(std::string_view line) {
    const ordered_json j = ordered_json::parse(line);
    TargetResult r = target_from_json(j);
    r.log = text_from_json(j, "log");
    if (const auto view = j.find("view"); view != j.end())
        r.view = std::make_shared<const SiteView>(view_from_json(*view));
    return r;
}

}  // namespace kavolta
