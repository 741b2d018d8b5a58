// How often the detected pockets find a known ligand's place: for each entry, every HETATM group
// is removed, the pockets are found, and a pocket counts as found when its centre lies within
// 4 A of a heavy atom of one of the entry's ligands (the distance from centre to atom, DCA).
//
//   build/bench/kavolta_pocket_dca LIST [CLEARANCE REACH MIN_CLOSED MIN_POINTS] > results.tsv
//
// (the optional values replace PocketOptions' defaults, for tuning).
//
// LIST: one entry per line, "FILE<TAB>LIGANDS": LIGANDS is "auto" (every group that makes a site
// in a site library: a ligand of at least 6 heavy atoms, not an additive) or ligand words
// NAME:CHAIN:NUMBER separated by spaces (a word "A+B:C:1,2" is the covalently joined groups A 1
// and B 2 of chain C). Writes one line per entry and a summary on the standard error
// (scripts/pocket-dca.sh makes the list from the bundled and shared entries).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "site/ligand_perception.h"
#include "site/ligand_site.h"
#include "site/pocket_finder.h"
#include "structure/structure_atoms.h"

namespace {

using namespace kavolta;

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out{""};
    for (char c : text) {
        if (c == by)
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// The ligands an entry's line names.
std::vector<LigandChoice> ligand_choices(const std::vector<StructureAtom>& atoms, const std::string& ligands) {
    std::vector<LigandChoice> choices;
    if (ligands == "auto") {
        for (const LigandCopy& c : ligand_copies(atoms))
            if (makes_site(c, LigandRules{})) choices.push_back(parse_ligand_choice(choice_word(c), ErrorKind::Usage));
        return choices;
    }
    for (const std::string& word : split(ligands, ' ')) {
        if (word.empty()) continue;
        const std::vector<std::string> parts = split(word, ':');
        if (parts.size() != 3) throw Error("ERROR:\tBad ligand word " + word + "\n");
        const std::vector<std::string> names = split(parts[0], '+'), numbers = split(parts[2], ',');
        for (std::size_t i = 0; i < names.size(); ++i)
            choices.push_back(parse_ligand_choice(
                names[i] + ":" + parts[1] + ":" + numbers[std::min(i, numbers.size() - 1)], ErrorKind::Usage));
    }
    return choices;
}

// Whether an atom belongs to one of the ligands (a ligand may stand in ATOM records).
bool is_ligand_atom(const StructureAtom& a, const std::vector<LigandChoice>& choices) {
    LigandCopy copy;
    copy.name = a.residue_name;
    copy.chain = a.chain;
    copy.number = a.number;
    copy.insertion = a.insertion;
    for (const LigandChoice& c : choices)
        if (matches(c, copy)) return true;
    return false;
}

double nearest(const Point& p, const std::vector<Point>& atoms) {
    double best = INFINITY;
    for (const Point& q : atoms) {
        const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 6) {
        std::cerr << "Usage: kavolta_pocket_dca LIST [CLEARANCE REACH MIN_CLOSED MIN_POINTS]\n";
        return 2;
    }
    PocketOptions options;
    if (argc == 6) {
        options.clearance = std::stod(argv[2]);
        options.reach = std::stod(argv[3]);
        options.min_closed = std::stoi(argv[4]);
        options.min_points = std::stoi(argv[5]);
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::cerr << "ERROR:\tCannot read " << argv[1] << "\n";
        return 1;
    }
    constexpr double kFound = 4.0;
    int entries = 0, top1 = 0, top3 = 0, anywhere = 0;
    double seconds = 0.0;
    std::cout << "file\tresidues_atoms\tpockets\tfirst_found_rank\tdca_top1\tseconds\n";
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        const std::string file = line.substr(0, tab),
                          ligands = tab == std::string::npos ? "auto" : line.substr(tab + 1);
        try {
            const std::vector<StructureAtom> all = read_structure_atoms(file);
            const std::vector<LigandChoice> choices = ligand_choices(all, ligands);
            // The ligands' heavy atoms; the protein: every other ATOM record.
            std::vector<Point> ligand;
            std::vector<StructureAtom> protein;
            for (const StructureAtom& a : all) {
                const bool of_ligand = is_ligand_atom(a, choices);
                if (of_ligand && !a.is_hydrogen()) ligand.push_back(a.coord);
                if (!of_ligand && !a.hetero) protein.push_back(a);
            }
            if (ligand.empty()) {
                std::cerr << "skipped (no ligand): " << file << "\n";
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            const std::vector<Pocket> pockets = find_pockets(file, protein, options);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds += took;
            int found = 0;
            for (std::size_t i = 0; i < pockets.size() && found == 0; ++i)
                if (nearest(pockets[i].centre, ligand) <= kFound) found = static_cast<int>(i + 1);
            ++entries;
            top1 += found == 1;
            top3 += found >= 1 && found <= 3;
            anywhere += found >= 1;
            std::printf("%s\t%zu\t%zu\t%d\t%.2f\t%.3f\n", file.c_str(), protein.size(), pockets.size(), found,
                        pockets.empty() ? -1.0 : nearest(pockets[0].centre, ligand), took);
        } catch (const Error& e) {
            std::cerr << "skipped: " << e.what();
        }
    }
    std::fprintf(stderr, "entries %d: top-1 %d (%.0f %%), top-3 %d (%.0f %%), any rank %d; detection %.3f s in all\n",
                 entries, top1, 100.0 * top1 / std::max(entries, 1), top3, 100.0 * top3 / std::max(entries, 1),
                 anywhere, seconds);
    return 0;
}
