// What a structure file says of itself: entry id, title, experimental method and resolution.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavolta {

// Each field is empty (unset) where the file does not say.
struct EntryInfo {
    std::string id;      // "1CBS"
    std::string title;   // on one line
    std::string method;  // "X-RAY DIFFRACTION"; several joined by ", "
    std::optional<double> resolution;  // angstrom
};

// From the header records of a PDB text: HEADER (id, columns 63-66), TITLE
// (continued lines joined), EXPDTA and "REMARK   2 RESOLUTION.".
EntryInfo pdb_entry_info(std::string_view text);

}  // namespace kavolta
