// kavolta-site's inputs: its command line, the structure (PDB or mmCIF) and a
// ligand file; then the same structure loaded as an input list line that
// names its site by a ligand.
//
// Input layout: arguments (one line, split on blanks; the first byte chooses
// the structure's format) | structure file | ligand file.
#include <sstream>

#include "site/site_tool.h"
#include "fuzz_common.h"
#include "site/ligand_site.h"
#include "site/site_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kavolta::fuzz::enter_scratch_directory();
    std::vector<std::string> parts = kavolta::fuzz::split_parts(data, size, 3);
    const char* structure = !parts[0].empty() && (parts[0][0] & 1) ? "s.cif" : "s.pdb";
    kavolta::fuzz::write_file(structure, parts[1]);
    kavolta::fuzz::write_file("l.pdb", parts[2]);

    std::vector<std::string> args{structure};
    std::istringstream words(parts[0].substr(parts[0].empty() ? 0 : 1));
    for (std::string w; words >> w && args.size() < 12;) {
        if (w == "-o" || w == "--output" || w == "--folder") continue;  // no files of its own choosing
        args.push_back(w);
    }
    std::ostringstream out, err;
    kavolta::run_site_tool(args, out, err);

    // The first --ligand word, as an input list would name it.
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] != "--ligand") continue;
        try {
            kavolta::SiteLoading loading;
            loading.ligand_cutoff = 6.5;
            std::ostringstream log;
            kavolta::load_site(kavolta::SiteLine{structure, "ligand:" + args[i + 1]}, kavolta::SiteRole::Reference,
                               loading, log);
        } catch (const kavolta::Error&) {
        }
        break;
    }
    return 0;
}
