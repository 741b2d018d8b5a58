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
    std::int64_t removed = 0;    // entries whose file is gone
    std::int64_t failed = 0;     // entries of the library that could not be read (all of them, not only this run's)
    std::int64_t entries = 0;    // entries of the library
    std::int64_t sites = 0;      // sites of the library
    bool stopped = false;        // the build stopped on request before reading every entry it had to
    std::int64_t read = 0;       // entries read and stored by this build
    std::int64_t to_read = 0;    // entries this build had to read (added and updated)
};

// Builds or brings up to date the library at `library_path` from every
// structure file (PDB, mmCIF, MOL2, gzipped or not) under `paths` (files, or
// folders searched recursively). An entry is read again when its size or
// modification time changed; an entry whose file no longer exists is dropped;
// entries of other paths stay. Each entry is stored with its sites in one
// transaction, so a build stopped at any moment and run again gives the
// library an uninterrupted build gives. A file that cannot be read is stored
// with its status and message and the build goes on. A stop asked for
// (options.stop) ends the build after the entries being read: they and every
// entry before them are stored, and the summary says it stopped.
//
// Refused before anything is written: a path that does not exist, a file at
// `library_path` that is not a site library or has another schema version,
// settings other than those the library was built with.
LibraryBuildSummary build_library(const std::string& library_path, const std::vector<std::string>& paths,
                                  const LibraryBuildOptions& options, std::ostream& progress);

}  // namespace kavolta
