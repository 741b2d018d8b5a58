// Sites from a ligand: the standard amino-acid residues with a heavy atom within a cutoff of the ligand's heavy atoms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "site/ligand_perception.h"
#include "structure/protein.h"
#include "structure/structure_atoms.h"

namespace kavolta {

inline constexpr double kDefaultLigandCutoff = 6.5;  // angstrom
// A ligand whose atoms lie further apart than this is refused: no real ligand
// comes near, and the neighbour grid spans the ligand.
inline constexpr double kMaxLigandSpan = 1000.0;  // angstrom

// A ligand as the user names it: NAME[:CHAIN[:NUMBER]], CHAIN "_" or "-" for
// the blank chain, NUMBER with an optional insertion code ("501", "29A").
struct LigandChoice {
    std::string name;
    std::optional<std::string> chain;  // " " for the blank chain
    std::optional<int> number;
    char insertion = ' ';

    std::string text() const;  // "NAD chain A number 314", "REA (first copy)"...
};
// Reads NAME[:CHAIN[:NUMBER]]; an Error (kind `kind`) naming `text` when it is not of that form.
LigandChoice parse_ligand_choice(const std::string& text, ErrorKind kind);

// The largest cutoff taken: a site of 20 angstrom already holds hundreds of
// residues; a larger one is a mistake (1e30 would take the whole structure,
// 1e308 overflows the squared distances and makes no site at all).
inline constexpr double kMaxLigandCutoff = 20.0;  // angstrom
// Whether a cutoff is in (0, kMaxLigandCutoff].
bool is_valid_cutoff(double cutoff);
// Reads a cutoff in angstrom: a number in (0, kMaxLigandCutoff], or an Error
// (kind `kind`). Every program's cutoff option is read by this one function.
double parse_cutoff(const std::string& text, ErrorKind kind);

// Whether a copy is the one a choice names (the name exactly, the chain and number when given).
bool matches(const LigandChoice& choice, const LigandCopy& copy);
// "NAD:A:352", "478:_:200": the choice word that names exactly this copy.
std::string choice_word(const LigandCopy& copy);

// What a ligand site is made from.
struct LigandSiteRequest {
    std::string structure;
    std::optional<LigandChoice> ligand;  // the ligand in `structure` (or only a name for a ligand file)
    std::string ligand_file;             // when set, every heavy atom of this file is the ligand
    double cutoff = kDefaultLigandCutoff;
};

// A residue of a site, as a residue list names it.
struct SiteResidueId {
    std::string chain;  // " " for the blank chain; may have several characters
    int number = 0;
};

struct LigandSite {
    std::string structure;
    std::string ligand;         // "NAD chain A number 314"
    std::string ligand_source;  // "HETATM records of the structure", "file pose.pdb"
    double cutoff = kDefaultLigandCutoff;
    std::vector<SiteResidueId> residues;  // in file order
    std::vector<std::string> notes;       // said in "# note:" lines
};

// The site of a ligand. Errors name the file: a MOL2 structure, a ligand that
// is not there (the message lists the ligands that are), a ligand or ligand
// file without heavy atoms, a ligand spread beyond kMaxLigandSpan, no residue
// within the cutoff.
LigandSite find_ligand_site(const LigandSiteRequest& request);
// The same on atoms already read (`request.structure` names them in messages);
// the site may be empty.
LigandSite find_ligand_site(const LigandSiteRequest& request, const std::vector<StructureAtom>& atoms,
                            const std::vector<StructureAtom>* ligand_file_atoms);

// The site of one copy of a ligand of `atoms` (read from `structure`): the
// site find_ligand_site gives for the choice that names exactly this copy,
// without telling the file's groups apart again. The site may be empty.
LigandSite find_ligand_copy_site(const std::string& structure, const LigandCopy& copy, double cutoff,
                                 const std::vector<StructureAtom>& atoms);

// `site` with the standard amino-acid residues of `atoms` that have a heavy
// atom within site.cutoff of a point of `ligand` added, in file order: the
// rule of a ligand's site, for any points standing in for its heavy atoms (a
// pocket's probe points). `ligand_path` names the points' file in errors.
LigandSite with_residues_near(LigandSite site, const std::vector<Point>& ligand, const std::string& ligand_path,
                              const std::vector<StructureAtom>& atoms);

// The residue list of a site: '#' lines naming structure, ligand and cutoff,
// then one residue per line ("A 45", "- 12" for the blank chain, "[AA] 7"
// for a chain name of several characters).
std::string residue_list_text(const LigandSite& site, const std::string& made_by);
// The same for a site made from other points than a ligand's atoms: the
// second line is "# " + `made_from`, and the cutoff line says the residues
// are near "any " + `near`.
std::string residue_list_text(const LigandSite& site, const std::string& made_from, const std::string& near,
                              const std::string& made_by);

// The ligand a residue list file was made from, as its "# ligand:" line
// (residue_list_text) names it: "NAD chain A number 352 (...)". Nothing when
// the file has no such line before its residues, or is not a regular file that
// can be read.
std::optional<LigandChoice> residue_list_ligand(const std::string& path);
// The ligand of a text as LigandChoice::text() writes it ("NAD chain A number
// 314", with a "(source)" after it or not); nothing when it is not of that form.
std::optional<LigandChoice> ligand_of_text(std::string_view text);

// The residues of a site as a site's listed residues (chain and number only).
std::vector<Residue> listed_residues(const LigandSite& site);

// The word of an input list line that names a site by its ligand:
// "ligand:NAME[:CHAIN[:NUMBER]]" (read only when ligand sites are asked for).
inline constexpr const char* kLigandWordPrefix = "ligand:";
bool is_ligand_word(const std::string& word);

}  // namespace kavolta
