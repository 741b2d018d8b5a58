#include "site/residue_list.h"

#include <filesystem>
#include <fstream>

#include "core/text.h"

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
    LineReader reader(in);
    std::string line;
    site.residues.clear();
    while (reader.next(line)) {
        cut_at_nul(line);
        if (is_skipped_line(line)) continue;
        Residue r;
        r.chain = line[0] == '-' ? ' ' : line[0];
        r.number = parse_int(std::string_view(line).substr(1));
        site.residues.push_back(std::move(r));
    }
}

}  // namespace kavolta
