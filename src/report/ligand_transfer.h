// A hit's own ligand moved into the reference's frame by the hit's superposition: the ligand hypothesis of a hit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/target_result.h"
#include "site/site_view.h"

namespace kavolta {

// The ligand a target site was made from, its heavy atoms moved onto the
// reference (x_ref = R x + t, the record's matrix), with the hit it comes from.
struct TransferredLigand {
    std::string block;     // the hit's name in a transfer file: "t<index>_<site>" (see transfer_block_name)
    long long index = 0;   // the target's index, as the record's
    std::string target;    // structure file (or library entry), as the record's
    std::string site;      // residue list or library site id, as the record's
    std::string ligand;    // the ligand as the site names it: "NAD chain A number 352"
    ViewLigand group;      // its name, chain, number, insertion and heavy atoms in the reference's coordinates
    Point center() const;  // the mean of the atoms' positions (the origin for none)
};

// The transferred ligand of a record: none for a failed target, a record
// without its site view, or a site that does not come from a ligand (a
// residue list without a "# ligand:" line naming a group of its structure, a
// pocket). A site counts as made from a ligand when its view found that
// ligand: an input-list word ligand:NAME, a residue list whose "# ligand:"
// line names a hetero group of the structure, or a library site made from a
// ligand. Hydrogens are left out. The atoms are moved exactly as the report
// moves the site (move_site_view), so both show the same doubles.
std::optional<TransferredLigand> transferred_ligand(const TargetResult& result);

// The name of a record's transferred ligand in a file: "t" + the target's
// index + "_" + the base name of its site (residue list or library site id)
// with every character but ASCII letters, digits and '_' made '_', at most
// 64 characters of it: a word that mmCIF block names, SDF title lines and
// viewer object names all take as it is.
std::string transfer_block_name(long long index, const std::string& site);

}  // namespace kavolta
