// Site records: a site (Protein), its listed residues and their atoms.
#pragma once

#include <string>
#include <vector>

#include "core/geometry.h"

namespace kavolta {

// Room for atoms of one residue while a structure file is read.
inline constexpr int kMaxAtomsPerResidue = 50;
inline constexpr std::size_t kAtomNameWidth = 5;
inline constexpr std::size_t kResidueNameWidth = 3;

struct Atom {
    char element = '\0';  // 'C', 'N', 'O' or 'S'
    std::string name;     // at most 5 characters
    Point coord;
};

struct Residue {
    int number = 0;
    char chain = '\0';  // ' ' for an unnamed chain
    // A chain name of several characters (mmCIF auth_asym_id such as "AA"),
    // empty for a chain of one character; `chain` then holds its first character.
    std::string long_chain;
    char type = '\0';  // one-letter code, '?' for an unknown name
    std::string name;  // three-letter name from the structure file
    std::vector<Atom> atoms;
    int index_ca = -1;  // -1: not found yet
    int index_cb = -1;
    Point center_of_mass;

    int atom_count() const { return static_cast<int>(atoms.size()); }
};

// Records are values: copying a Protein copies every residue and atom.
struct Protein {
    std::string file_name;
    std::string residue_file_name;
    std::vector<Residue> residues;
    Point center;

    int residue_count() const { return static_cast<int>(residues.size()); }
};

// Moves the centre of mass and every atom (a residue of type '?' stays).
Residue& residue_transform(Residue& r, const Transfo& t);
// Moves only the alpha carbon, the atom at index_cb and the centre of mass:
// the three points of a residue that the fingerprint uses.
Residue& residue_transform_ca_cb_cm(Residue& r, const Transfo& t);

}  // namespace kavolta
