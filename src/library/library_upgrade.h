// Upgrading a site library in place: its schema and the per-site values computed from its stored sites.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavolta {

class SqliteDatabase;

struct LibraryUpgradeSummary {
    std::int64_t entries = 0;
    std::int64_t sites = 0;
    // Per stored column (stored_site_columns() order): what its values are, and how many were computed.
    std::vector<std::pair<std::string_view, std::int64_t>> computed;
};

// Brings the library at `path` up to date without reading an entry file and
// without removing an entry: the write-ahead log, every stored per-site
// column (added when missing), and every value of those columns that is
// missing or not of this program's form, computed from the stored prepared
// site. Refused, with nothing written: a file that is not a site library, a
// schema version this program does not know, and version 1, whose prepared
// sites lack what this version stores (only a build, reading the entries
// again, makes them).
LibraryUpgradeSummary upgrade_library(const std::string& path);

// Shared with the build, on a library open for writing:
// the write-ahead log, so that screens reading the library and one writer go on at once;
void use_write_ahead_log(SqliteDatabase& db);
// adds every stored per-site column that the `sites` table lacks (in a transaction of the caller's or its own);
void add_stored_columns(SqliteDatabase& db);
// computes every missing or outdated stored value from the prepared sites,
// in pages of rows, each page one transaction (a stopped run keeps what it
// computed); a damaged prepared site keeps none (kavolta-db check names it).
// Returns the count computed per column.
std::vector<std::int64_t> fill_stored_columns(SqliteDatabase& db);

}  // namespace kavolta
