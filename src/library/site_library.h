// Reading a site library: open and check it, count and list its sites in library order, load a site's prepared form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/library_schema.h"
#include "library/prepared_site.h"
#include "search/predicted_d1.h"
#include "search/triplet_ranking.h"
#include "site/site_descriptor.h"
#include "site/ligand_perception.h"
#include "structure/entry_info.h"

namespace kavolta {

class SqliteDatabase;
class SqliteStatement;

// How the library was built (stored with it; a rebuild must use the same).
struct LibrarySettings {
    double cutoff = 6.5;  // angstrom, the site of a ligand
    LigandRules rules;
    bool first_copy = false;  // one site per ligand name per entry
    // Also the pockets detected in each entry's protein, as sites ENTRY:POCKET:N
    // (kavolta-db build --pockets); with max_pockets > 0 only the best that many.
    bool pockets = false;
    int max_pockets = 0;
};
// The settings as build options: "--cutoff 6.5 --min-heavy-atoms 6 --pockets".
std::string library_settings_text(const LibrarySettings& settings);
// The `library` table's value of the pocket setting ("all", or the most per
// entry); a library without the key stores no pockets.
inline constexpr const char* kPocketsKey = "pockets";
std::string pockets_value(const LibrarySettings& settings);

// A structure file of the library.
struct LibraryEntry {
    std::string path;  // as stored: relative to the library's folder when below it
    std::string name;  // the entry name of its site ids
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string sha256;  // of the file's bytes, as stored on disk (lower-case hex)
    EntryInfo info;
    std::string status;   // "ok", "no_ligands", "duplicate", or the error keyword of a file that failed
    std::string message;  // why, for any status but "ok"; notes on skipped ligands for "ok"
    int site_count = 0;
};

// A site of the library, without its prepared form.
struct LibrarySite {
    SiteId id;
    std::string entry_path;  // as stored (LibraryEntry::path)
    std::string kind;        // hetero_kind_name of its ligand
    int heavy_atoms = 0;
    int residue_count = 0;
    std::string entry_sha256;  // of its entry's file when the site was made
};

// Which sites to visit: every site when both lists are empty. Ligand names
// match exactly; an entry matches by its name, its stored path or the id the
// file gives itself (case aside).
struct SiteFilter {
    std::vector<std::string> ligands;
    std::vector<std::string> entries;
};

// The names of a filter as a command line gives them: "NAD,HEM" (empty items
// left out).
std::vector<std::string> comma_list(const std::string& text);

struct LibraryCounts {
    std::int64_t entries = 0;             // every entry row
    std::int64_t entries_failed = 0;      // a status that is an error keyword
    std::int64_t entries_no_ligands = 0;  // status "no_ligands"
    std::int64_t entries_duplicate = 0;   // status "duplicate"
    std::int64_t sites = 0;
    std::int64_t ligand_names = 0;  // distinct ligand names of the ligand sites
    std::int64_t pockets = 0;       // sites of detected pockets (among `sites`)
};

// A site library opened for reading. Opening checks that the file is a site
// library of this schema version, and begins the one read transaction that
// the object holds until it is destroyed: everything it reads comes from one
// snapshot of the library, whatever a build commits meanwhile (a library in
// write-ahead-log mode, as builds make them, lets that build go on; the
// build's changes are seen by a library opened afterwards). Every failure afterwards (a damaged
// database, a damaged prepared site) is an Error naming the library and, where
// it applies, the site. The object holds one SQLite connection: its calls may
// come from several threads (SQLite serialises them); threads that load many
// sites at once should each open their own.
class SiteLibrary {
public:
    // Errors: "ERROR:\tCannot open site library PATH: ...", "... is not a site
    // library", "... has schema version N; this program reads version M".
    static SiteLibrary open(const std::string& path);
    ~SiteLibrary();
    SiteLibrary(SiteLibrary&&) noexcept;
    SiteLibrary& operator=(SiteLibrary&&) noexcept;

    const std::string& path() const { return path_; }
    // The folder that relative entry paths start from: the library file's own folder.
    std::string folder() const;
    // The file of an entry path as stored, for opening: relative paths are resolved against folder().
    std::string entry_file(const std::string& stored_path) const;

    const LibrarySettings& settings() const { return settings_; }
    const std::string& made_by() const { return made_by_; }
    LibraryCounts counts() const;
    std::int64_t count_sites(const SiteFilter& filter = {}) const;
    // The distinct ligand names of the sites, in byte order.
    std::vector<std::string> ligand_names() const;

    // The matching sites in library order, one at a time, from one statement
    // kept open: memory does not grow with the library. The cursor must not
    // outlive the library.
    class Cursor {
    public:
        explicit Cursor(std::unique_ptr<SqliteStatement> statement);
        ~Cursor();
        Cursor(Cursor&&) noexcept;
        Cursor& operator=(Cursor&&) noexcept;
        std::optional<LibrarySite> next();

    private:
        std::unique_ptr<SqliteStatement> statement_;
    };
    Cursor sites(const SiteFilter& filter = {}) const;
    // Visits the matching sites in library order; `visit` returns false to stop.
    void for_each_site(const SiteFilter& filter, const std::function<bool(const LibrarySite&)>& visit) const;
    // Visits every entry by path; `visit` returns false to stop.
    void for_each_entry(const std::function<bool(const LibraryEntry&)>& visit) const;

    // The site of an id; none when the library has no such site.
    std::optional<LibrarySite> find_site(const std::string& id) const;
    // The entry a site was made from; none when the library has no such site.
    std::optional<LibraryEntry> entry_of(const std::string& site_id) const;
    // The prefilter descriptors of the matching sites, in library order, read
    // in one pass without loading a prepared site. An Error naming the first
    // site without a descriptor of this program's form (a library built
    // before descriptors existed: kavolta-db upgrade computes them).
    std::vector<SiteDescriptor> descriptors(const SiteFilter& filter = {}) const;
    // The stored descriptor of one site; nothing when it has none of this
    // program's form (an Error when the id is unknown).
    std::optional<SiteDescriptor> stored_descriptor(const std::string& id) const;
    // The message of a site without a descriptor, with its remedy.
    std::string missing_descriptor(const std::string& id) const;
    // Visits what the predicted d1 reads of each matching site (its stored
    // descriptor and prediction columns), in library order, in one pass
    // without loading a prepared site; the features are only valid during the
    // call. An Error naming the first site without them (a library built
    // before they were stored: kavolta-db upgrade computes them).
    void for_each_prediction(const SiteFilter& filter,
                             const std::function<void(const PredictionFeatures&)>& visit) const;
    // for_each_prediction with each site's stored triplet fingerprint beside:
    // what the triplet ranking reads (the same Error for a site without it).
    void for_each_triplet_features(const SiteFilter& filter,
                                   const std::function<void(const TripletRankingFeatures&)>& visit) const;
    // The stored triplet fingerprint of one site; nothing when it has none of
    // this program's form (an Error when the id is unknown).
    std::optional<TripletFingerprint> stored_triplets(const std::string& id) const;
    // The stored predicted-d1 features of one site; nothing when it has none
    // of this program's form (an Error when the id is unknown).
    std::optional<PredictionFeatures> stored_prediction(const std::string& id) const;
    // The prepared form of a site (an Error when the id is unknown or the record damaged).
    PreparedSite load(const std::string& id) const;
    // The residue list text of a site, as kavolta-site writes one.
    std::string residue_list(const std::string& id) const;

    // SQLite's own check of the file's pages ("ok", or what is wrong); reads the whole file.
    std::string database_check() const;

private:
    SiteLibrary(std::string path, std::unique_ptr<SqliteDatabase> db);
    bool stores_column(const char* column) const;
    // The walk of for_each_prediction; with `triplets`, the fingerprint column is read too (never null then).
    void for_each_stored_features(
        const SiteFilter& filter, bool triplets,
        const std::function<void(const PredictionFeatures&, const TripletFingerprint*)>& visit) const;
    std::string path_;
    std::unique_ptr<SqliteDatabase> db_;
    LibrarySettings settings_;
    std::string made_by_;
};

// A file's size and modification time (nanoseconds since the epoch), as an entry records them.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
// None when the file is not there or not a regular file.
std::optional<FileStamp> file_stamp(const std::string& path);

// The command that brings `library` up to date for an entry whose `file` has
// changed since the build ("kavolta-db build LIB reads it again") or is gone
// ("kavolta-db build LIB FOLDER removes it": a build from the nearest folder
// above the file that still exists; a build without paths keeps it).
std::string entry_remedy(const std::string& library, const std::string& file, bool exists);

// Checks that an open SQLite file is a site library and returns its schema
// version: this program's, or with `upgradable` an older one that a build
// brings up to date. Errors as SiteLibrary::open's.
int check_site_library(SqliteDatabase& db, const std::string& path, bool upgradable);
// Reads a library's settings from its `library` table (shared with the build).
LibrarySettings read_library_settings(SqliteDatabase& db, const std::string& path);
// Counts a library's entries and sites.
LibraryCounts library_counts(SqliteDatabase& db);

}  // namespace kavolta
