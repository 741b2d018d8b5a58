// The records of a run: what it compared against (RunInfo) and one result per target.
//
// The run produces these records; every output (the results text, details,
// aligned copies, table, JSON, ...) is written from them alone.
#pragma once

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/geometry.h"
#include "search/significance.h"
#include "site/fingerprint.h"
#include "site/matched_pairs.h"
#include "site/score.h"
#include "site/site_view.h"

namespace kavolta {

// One side of a row of the fingerprint dump: the residue that holds the
// triangle (if any) and the eight fingerprint values.
struct FingerprintCell {
    bool occupied = false;
    ResidueLabel residue;
    std::array<int, 8> values{};  // hydrophobic, donor, acceptor, aromatic, distance bin, size, orientation, charge
};
using FingerprintDump = std::array<FingerprintCell, kTriangleCount>;
FingerprintDump fingerprint_dump(const Map& map, const Protein& site);

// A run's share of a screen split over several runs (--shard I/N): target
// `index` (from 1) belongs to share (index - 1) mod N, so that consecutive
// targets go to different shares and each share gets every N-th target.
struct Shard {
    int index = 0;  // 0 to count - 1
    int count = 1;
    bool holds(long long target_index) const { return (target_index - 1) % count == index; }
};

// The reference and the settings of a run: the header of every output.
struct RunInfo {
    std::string version;
    std::string reference;         // structure file, as listed
    std::string reference_site;    // residue list file, as listed
    long long reference_line = 0;  // its line in the input list
    int residue_count = 0;
    Point center;                           // the reference's site centre, in its file's coordinates
    bool search = true;                     // false: sites scored where they stand
    bool details = false;                   // records carry the fingerprint dump
    FingerprintDump reference_fingerprint;  // with `details`
    Transfo reference_transfo;              // the reference's transformation (the identity)
    nlohmann::ordered_json options = nlohmann::ordered_json::object();  // every option in force, by long name
    std::optional<Shard> shard;                                         // a run of one share of the targets
    // The reference site as the views show it, in its file's coordinates
    // (when the run writes a report or viewer scripts).
    std::shared_ptr<const SiteView> reference_view;
};

// Where a library site stood in the prefilter's ranking of the library.
struct PrefilterPlace {
    double score = 0;    // the similarity to the reference's, 0 to 1 (the descriptor's, or the cascade's coarse search's)
    long long rank = 0;  // 1 for the most similar site
    // Under the cascade, score and rank are its coarse stage's (1 - d1 on the
    // coarse grid, rank among the kept sites), and the first stage's follow.
    struct Stage {
        double score = 0;
        long long rank = 0;
    };
    std::optional<Stage> descriptor;
};

// Whether a library site is the reference's own (library screens mark every
// target): its very site (the same entry file and the same residues),
// another site of its entry file, or neither.
enum class SelfMatch { None, Site, Entry };
// "", "site", "entry": the table's and JSON's word.
const char* self_match_name(SelfMatch match);
// The match of a word; none for a word that names none.
std::optional<SelfMatch> parse_self_match(const std::string& word);

struct TargetResult {
    long long index = 0;  // 1 for the first target of the input list
    long long line = 0;   // its line in the input list; 0 for a site of a site library
    std::string target;   // structure file, as listed (a library site's: its entry, as the input list would name it)
    std::string site;     // residue list file, as listed (a library site's: its id)
    int residue_count = 0;
    Score score;
    Point center;     // the target's site centre, in its file's coordinates
    Transfo transfo;  // the chosen transformation of the centred target
    // Moves the target structure file, in its own coordinates, onto the
    // reference structure file in its own: x_ref = rotation * x + translation.
    Matrix3 rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Point translation;
    std::vector<MatchedPair> matched;
    std::optional<FingerprintDump> fingerprint;  // when the run writes details
    std::string mode = "default";  // the search plan that scored it: "default" (the designed grid), "none"
                                   // (scored where the sites stand)
    std::string log;               // what the target wrote on the log, when the run collects it
    std::optional<PrefilterPlace> prefilter;  // a site kept by a library screen's prefilter
    std::optional<SelfMatch> self;            // set on every target of a library screen
    std::optional<Significance> significance;  // a scored target of a run with --significance
    // The target site as the views show it, in its file's coordinates, when
    // the run writes a report or viewer scripts and the site was loaded.
    std::shared_ptr<const SiteView> view;
    // A failed target: the kind of failure and the exact error text.
    std::optional<ErrorKind> failure;
    std::string error;

    bool ok() const { return !failure.has_value(); }
    // "ok", or the keyword of the failure.
    std::string status() const;
    // The error text without its "ERROR:" prefixes and line ends, with the
    // input-list line (or, for a target that no input list gave, line 0, its
    // index) and the residue list named.
    std::string message() const;
    // Where the target comes from: "input list line 4: t.pdb with residue
    // list extra.txt", or "library site 1abc:NAD:A:1 of entry 1abc.cif.gz".
    std::string origin() const;
};

// The superposition of a target in the records' form: x_ref = R * x + t.
// With a search both sites were centred, so the target point x is moved to
// transfo(x - target_center) + reference_center; without a search the sites
// were compared where they stand (the identity).
void set_superposition(TargetResult& result, const Point& reference_center, bool search);

// Gives a scored target its significance against a reference of `reference_residues` residues, among
// `sites_searched` sites: the null model of the mode that scored it, from its d1 and d2. A failed target keeps none.
// Screens and matrices both call this, so that a pair of sites gets the same P-value in either.
void add_significance(TargetResult& result, int reference_residues, long long sites_searched);

}  // namespace kavolta
