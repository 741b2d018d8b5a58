#include "structure/missing_residues.h"

#include <algorithm>

#include "core/text.h"

namespace kavolta {

namespace {

// A chain as a residue list writes it: "-" for the blank chain, "[AA]" for a name of several characters.
std::string chain_word(const std::string& chain) {
    if (chain == " " || chain.empty()) return "-";
    if (chain.size() > 1) return "[" + chain + "]";
    return chain;
}

std::string chain_list(const std::vector<std::string>& chains) {
    constexpr std::size_t kMostShown = 30;
    if (chains.empty()) return "the file has no residues";
    std::string out = "the file's chains: ";
    for (std::size_t i = 0; i < chains.size() && i < kMostShown; ++i) out += (i ? ", " : "") + chain_word(chains[i]);
    if (chains.size() > kMostShown) out += format(", and %zu more", chains.size() - kMostShown);
    return out;
}

}  // namespace

void ChainsSeen::add(const std::string& chain) {
    if (!chains_.empty() && chains_.back() == chain) return;
    if (!has(chain)) chains_.push_back(chain);
}

bool ChainsSeen::has(const std::string& chain) const {
    return std::find(chains_.begin(), chains_.end(), chain) != chains_.end();
}

std::string residue_chain(const Residue& residue) {
    return residue.long_chain.empty() ? std::string(1, residue.chain) : residue.long_chain;
}

std::string missing_residue_messages(const Protein& site, const std::string& path, const ChainsSeen& seen,
                                     MissingChains report,
                                     const std::function<std::string(std::size_t)>& residue_line) {
    std::string messages;
    std::vector<std::string> said;  // the absent chains already reported
    for (std::size_t i = 0; i < site.residues.size(); ++i) {
        const Residue& r = site.residues[i];
        if (r.atom_count() != 0) continue;
        const std::string chain = residue_chain(r);
        if (report == MissingChains::EachResidue || seen.has(chain)) {
            messages += residue_line(i);
            continue;
        }
        if (std::find(said.begin(), said.end(), chain) != said.end()) continue;
        said.push_back(chain);
        long long listed = 0;
        for (const Residue& other : site.residues) listed += residue_chain(other) == chain ? 1 : 0;
        messages += format("ERROR:\tChain %s is not in file \"%s\": ", chain_word(chain).c_str(), path.c_str()) +
                    (listed == 1 ? std::string("its listed residue is missing")
                                 : format("none of its %lld listed residues is there", listed)) +
                    " (" + chain_list(seen.chains()) + ").\n";
    }
    return messages;
}

}  // namespace kavolta
