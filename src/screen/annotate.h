// Annotating a structure: its pockets found, each screened against a site library as kavolta screens a pocket:N
// reference, the answers gathered into one record.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "report/annotation.h"
#include "screen/run_settings.h"

namespace kavolta {

inline constexpr int kDefaultAnnotatedPockets = 5;
inline constexpr long long kDefaultAnnotationTop = 10;
inline constexpr const char* kDefaultAnnotationPrefilter = "500";

struct AnnotateSettings {
    std::string structure;                  // PDB or mmCIF, gzipped or not; its ligands are ignored
    int pockets = kDefaultAnnotatedPockets;  // the best this many pockets are screened (fewer when fewer are found)
    // Each pocket's screen: --library, --prefilter, --top, --significance, --max-evalue, --exclude-entry,
    // --threads, --quiet, -v.
    // The run's own outputs (-o, --table, ...) stay unset: the annotation writes its own. ligand_cutoff unset:
    // the library's cutoff.
    RunSettings screen;
};

// The settings read from the annotation's ones: the screen a pocket gets (sorted, its top, the library's cutoff
// unless another is given, the sites' views kept for the page).
RunSettings pocket_screen_settings(const AnnotateSettings& settings, double library_cutoff);

struct Annotation {
    AnnotationRecord record;
    // 0, or kExitNothingScreened when the library's filters left no site to screen.
    int status = 0;
};

// Finds the structure's pockets and screens the best of them, one after another, each on the executor with the
// settings' threads: what `kavolta -i LIST --library LIB --ligand-cutoff R --prefilter K --sort --top N` gives for
// a LIST "STRUCTURE pocket:N". Errors name the file: a structure in which no pocket is found (a peptide, a coarse
// model, a MOL2 file), a library that cannot be opened, a target that fails.
Annotation annotate_structure(const AnnotateSettings& settings, std::ostream& log);

}  // namespace kavolta
