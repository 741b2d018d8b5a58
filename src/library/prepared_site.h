// The prepared site: a site as loading leaves it before it is placed, with its ligand, in a compact checked binary form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "structure/hetero_groups.h"
#include "structure/protein.h"

namespace kavolta {

// Everything a screen and its outputs need of a site, so that the structure
// file is never read again: the residues as read_prepared_site leaves them
// (atoms, type, CA and CB indices, centres of mass, in the file's own
// coordinates), the site centre, the ligand that defines the site (its heavy
// atoms, for the viewers), and what reading the site wrote on the log.
// place_site() then gives the very doubles of a site loaded from its file.
struct PreparedSite {
    Protein site;        // file_name and residue_file_name are not stored: the holder names the site
    HeteroGroup ligand;  // name, chain, number and heavy atoms (file coordinates)
    // The reading's log, cut where it named the structure file, so that it can
    // be written again for the file under another path (log_for).
    std::vector<std::string> log_pieces;

    // The reading's log with `file_name` where the structure file was named.
    std::string log_for(const std::string& file_name) const;
};

// Cuts a log at every occurrence of `file_name` (empty: the log stays whole).
std::vector<std::string> log_pieces_of(const std::string& log, const std::string& file_name);

// The encoding: "KVPS", a format version, the length and CRC-32 of the body,
// then the body (little-endian integers, doubles as their IEEE-754 bits,
// strings with their length; an atom's coordinates as thousandths of an
// angstrom where that gives the same doubles). Decoding needs no other source.
inline constexpr std::uint16_t kPreparedSiteVersion = 1;
std::string encode_prepared_site(const PreparedSite& prepared);

// Decodes a prepared site. Damaged data (another magic or version, a length
// or checksum that does not match, counts or indices out of range, an atom
// that is not C, N, O or S, a coordinate that is not finite, bytes left over)
// is an Error (ErrorKind::Structure) "ERROR:\tDamaged prepared site WHAT: ...",
// never a crash or a site that breaks the search's assumptions.
PreparedSite decode_prepared_site(std::string_view bytes, const std::string& what);

}  // namespace kavolta
