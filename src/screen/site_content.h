// What a site is made from, by content: the one notion of "the same input" that screens, matrices, resume, merge and
// MPI share.
#pragma once

#include <string>

namespace kavolta {

// The SHA-256 digests of what a site is made from. Two sites with the same
// names and the same content were read from the same bytes, so that records
// of one stand for the other; a file changed in place keeps its name but not
// its content.
struct SiteContent {
    // The structure file's bytes as stored (a library site: its entry's, as
    // the library recorded them when the site was made). Empty: unknown (a
    // site that did not load).
    std::string structure_sha256;
    // The residue list file's bytes; empty for a site named by its ligand
    // ("ligand:...") or taken from a library.
    std::string site_sha256;

    bool operator==(const SiteContent&) const = default;
};

// The content of a site of an input list: its structure file and its residue
// list file (not a "ligand:..." word, which is not a file). An Error naming
// the file when one cannot be read.
SiteContent listed_site_content(const std::string& structure, const std::string& site);

// A library site's content: its entry's digest as the library stored it.
SiteContent library_site_content(const std::string& entry_sha256);

// What differs between the content a record was made from (`was`) and what
// the site holds now, for a message: "its structure file's SHA-256 was ...
// and is now ...". Empty when they are the same.
std::string content_change(const SiteContent& was, const SiteContent& now);

// The line a screen's target digest adds for a library site: its index, its
// id and its content, "<index>\t<id>\t<entry sha256>\n".
std::string content_digest_line(long long index, const std::string& id, const SiteContent& content);

}  // namespace kavolta
