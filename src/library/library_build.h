// Building a site library from files and folders of structures: new and changed entries in, removed ones out.
#pragma once

#include <cstdint>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "library/site_library.h"

namespace kavolta {

struct LibraryBuildOptions {
    LibrarySettings settings;
    int threads = 1;        // entries read at once; 0: one per core
    bool progress = false;  // a progress line, rewritten in place, on the progress stream
    // A stop asked for (Ctrl-C): the entries read so far are stored, the others left for the next build.
    std::stop_token stop;
};

struct LibraryBuildSummary {
    std::int64_t found = 0;      // structure files under the given paths
    std::int64_t added = 0;      // entries new to the library
    std::int64_t updated = 0;    // entries whose file changed (size or modification time)
    std::int64_t unchanged = 0;  // entries kept as stored
    std::int64_t removed = 0;    // entries whose file is gone from under the paths given
    std::int64_t kept_gone = 0;  // entries whose file is gone, not under the paths given: kept as stored
    std::int64_t skipped = 0;    // files of the folders given without a structure suffix
    std::int64_t failed = 0;     // entries of the library that could not be read (all of them, not only this run's)
    std::int64_t entries = 0;    // entries of the library
    std::int64_t sites = 0;      // sites of the library
    bool stopped = false;        // the build stopped on request before reading every entry it had to
    std::int64_t read = 0;       // entries read and stored by this build
    std::int64_t to_read = 0;    // entries this build had to read (added and updated)
};

// Builds or brings up to date the library at `library_path` from every
// structure file (PDB, mmCIF, MOL2, gzipped or not; suffixes in any case)
// under `paths` (files, or folders searched recursively). Every stored entry
// is read again when its size or modification time changed; an entry whose
// file no longer exists is removed when it lay under one of `paths`, and kept
// as stored otherwise (with no paths, none is removed). Entries are written in
// transactions of a few, so a build stopped at any moment and run again gives
// the library an uninterrupted build gives. A file that cannot be read is
// stored with its status and message and the build goes on. The counts are of
// what this build changed, true also when another build writes the library at
// the same time. A stop asked for (options.stop) ends the build after the
// entries being read: they and every entry before them are stored, and the
// summary says it stopped. A library of the previous schema has its entries read again;
// the stored per-site values (stored_site_columns()) missing from any site are
// computed from its prepared site.
//
// One file owns an entry name (the first part of its site ids): of the files
// with that name, the first by stored path in byte order, whatever was built
// before; the others are entries with status "duplicate" and no sites. When
// the owner changes, the old owner gives up its sites in the transaction that
// writes the new owner's.
//
// Refused before anything is written: a path that does not exist, a file at
// `library_path` that is not a site library or has another schema version,
// settings other than those the library was built with.
LibraryBuildSummary build_library(const std::string& library_path, const std::vector<std::string>& paths,
                                  const LibraryBuildOptions& options, std::ostream& progress);

}  // namespace kavolta
