// The messages for listed residues that a structure file lacks: one line per residue, or one per chain it lacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "structure/protein.h"

namespace kavolta {

// How a reader reports the listed residues it did not find.
enum class MissingChains {
    // A line per missing residue, whatever its chain: the plain PDB and MOL2
    // readers, whose messages scripts already read.
    EachResidue,
    // A chain that the file lacks altogether is said once, naming the chain,
    // the file and the chains the file has; a missing residue of a chain that
    // is there still gets its own line. A wrong chain in a long residue list
    // is then one line, not one per residue.
    ChainOnce,
};

// The chains of a file's residues, as the reader meets them, each once.
class ChainsSeen {
public:
    void add(const std::string& chain);
    bool has(const std::string& chain) const;
    const std::vector<std::string>& chains() const { return chains_; }

private:
    std::vector<std::string> chains_;
};

// The chain of a listed residue as chains are compared: its character, or its
// name of several characters.
std::string residue_chain(const Residue& residue);

// The messages for the residues of `site` that have no atom, in list order:
// `residue_line(i)` for residue i, except that with ChainOnce a chain not in
// `seen` gets one line, at its first residue, for all its residues. Empty when
// every residue has atoms.
std::string missing_residue_messages(const Protein& site, const std::string& path, const ChainsSeen& seen,
                                     MissingChains report, const std::function<std::string(std::size_t)>& residue_line);

}  // namespace kavolta
