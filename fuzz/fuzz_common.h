// Helpers shared by the libFuzzer harnesses.
//
// Every harness works in a private temporary directory (made once, and made
// the current directory, since the aligned writers write there). A fuzz
// input that stands for several files holds them one after the other,
// separated by kPartSeparator.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "screen/run.h"
#include "core/text.h"
#include "site/fingerprint.h"
#include "site/residue_list.h"
#include "site/residue_prepare.h"
#include "site/site_loader.h"

namespace kavolta::fuzz {

inline constexpr std::string_view kPartSeparator = "\n--8<--\n";

// Makes a fresh temporary directory and enters it; aborts when that fails.
inline void enter_scratch_directory() {
    static bool done = false;
    if (done) return;
    std::string templ = "/tmp/kavolta_fuzz_XXXXXX";
    if (mkdtemp(templ.data()) == nullptr || chdir(templ.c_str()) != 0) {
        std::perror("kavolta fuzz: scratch directory");
        std::abort();
    }
    done = true;
}

// Splits the input at each separator; missing parts are empty.
inline std::vector<std::string> split_parts(const uint8_t* data, std::size_t size, std::size_t count) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    while (parts.size() + 1 < count) {
        std::size_t cut = text.find(kPartSeparator);
        if (cut == std::string_view::npos) break;
        parts.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut + kPartSeparator.size());
    }
    parts.emplace_back(text);
    parts.resize(count);
    return parts;
}

inline void write_file(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        std::perror(name.c_str());
        std::abort();
    }
}

// One structure reader on a fuzzed residue list and structure file (named
// `structure` in the scratch directory), followed by residue preparation,
// the site centre, centring and the fingerprint of what it read.
// Input layout: residue list | structure file.
inline int read_structure(const uint8_t* data, std::size_t size, const char* structure,
                          void (*reader)(Protein&, std::ostream&)) {
    enter_scratch_directory();
    std::vector<std::string> parts = split_parts(data, size, 2);
    write_file("r.txt", parts[0]);
    write_file(structure, parts[1]);

    std::ostringstream log;
    try {
        Protein site;
        site = Protein{};
        site.file_name = structure;
        site.residue_file_name = "r.txt";
        read_residue_list(site);
        reader(site, log);
        for (Residue& r : site.residues) residue_prepare(r, log);
        site.center = site_center(site);
        protein_to_origin(site);
        for (Residue& r : site.residues) residue_prepare(r, log);
        Map map;
        map = Map{};
        map = map_compute(site, log);
    } catch (const Error&) {
        // Expected: bad input is reported as an Error.
    }
    return 0;
}

}  // namespace kavolta::fuzz
