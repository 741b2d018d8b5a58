// The values a site library stores beside each prepared site, each computed from the prepared site alone.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "library/prepared_site.h"

namespace kavolta {

// A column of `sites` that holds a value computed from the site's prepared
// form (never from its entry file). A build writes it for every site it
// makes; `kavolta-db upgrade` adds the column to a library that lacks it and
// computes every value that is missing or not current, from the stored
// prepared sites. A new kind of stored per-site data is one more row of
// stored_site_columns(): nothing else in the build or the upgrade changes.
struct StoredSiteColumn {
    std::string_view column;  // the column of `sites` (a BLOB, NULL until computed)
    std::string_view what;    // what the values are, plural, for summaries: "prefilter descriptors"
    // The stored bytes of a site's value.
    std::string (*compute)(const PreparedSite& site);
    // Whether stored bytes are a value of this program's form; false: computed again.
    bool (*current)(std::string_view stored);
};

// Every stored per-site column, in the order a new library's `sites` table has them.
std::span<const StoredSiteColumn> stored_site_columns();

}  // namespace kavolta
