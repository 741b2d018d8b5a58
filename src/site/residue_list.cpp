#include "site/residue_list.h"

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "structure/structure_reader.h"

namespace kavolta {

bool is_skipped_line(const std::string& line) {
    return line.empty() || line[0] == '#' || line[0] == '\n' || line[0] == ' ';
}

void cut_at_nul(std::string& line) {
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
}

void read_residue_list(Protein& site) {
    std::ifstream in;
    std::error_code ec;
    if (!site.residue_file_name.empty() && !std::filesystem::is_directory(site.residue_file_name, ec))
        in.open(site.residue_file_name, std::ios::binary);
    if (!in.is_open())
        throw Error(format("ERROR:\tCannot open file %s for reading\n", site.residue_file_name.c_str()),
                    ErrorKind::SiteList);
    // The long chain form is read for mmCIF structures only: no residue list
    // valid for a PDB or MOL2 file changes its meaning.
    const bool long_chains = is_mmcif_name(site.file_name);
    LineReader reader(in);
    std::string line;
    site.residues.clear();
    while (reader.next(line)) {
        cut_at_nul(line);
        if (is_skipped_line(line)) continue;
        Residue r;
        if (long_chains && line[0] == '[') {
            // "[AA] 12": a chain name of several characters (mmCIF files only).
            const std::size_t close = line.find(']');
            std::string chain = close == std::string::npos ? std::string() : line.substr(1, close - 1);
            bool ok = !chain.empty();
            for (char c : chain) ok = ok && !is_space(c) && c != '[';
            if (!ok)
                throw Error(
                    format("ERROR:\tBad chain name in line \"%s\" of residue list file %s: write [CHAIN] "
                           "NUMBER.\n",
                           line.substr(0, line.find_last_not_of("\r\n") + 1).c_str(), site.residue_file_name.c_str()),
                    ErrorKind::SiteList);
            r.chain = chain[0];
            if (chain.size() > 1) r.long_chain = chain;
            r.number = parse_int(std::string_view(line).substr(close + 1));
            site.residues.push_back(std::move(r));
            continue;
        }
        r.chain = line[0] == '-' ? ' ' : line[0];
        r.number = parse_int(std::string_view(line).substr(1));
        site.residues.push_back(std::move(r));
    }
}

}  // namespace kavolta
