// The site library's file: its SQLite schema, the version a program checks on opening, and site ids.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavolta {

// What the `library` table says of a site library file.
inline constexpr std::string_view kLibraryFormat = "kavolta site library";
inline constexpr int kLibrarySchemaVersion = 2;
// The oldest schema that a build brings up to date in place. Version 1's
// prepared sites lack the hetero groups near the site (what the views show):
// its entries are read again.
inline constexpr int kLibraryOldestUpgradable = 1;
// The oldest schema whose stored sites hold everything this version's do, so
// that kavolta-db upgrade brings it up to date from the stored sites alone,
// without reading an entry file (adding and computing any newer per-site
// column, stored_site_columns()). Older ones are made again by a build.
inline constexpr int kLibraryOldestInPlace = 2;

// The tables (see docs/library.md, "The library file"):
//  library(key, value): format, schema_version, made_by, and the build settings
//    cutoff, min_heavy_atoms, keep_additives, first_copy.
//  entries: one row per structure file found, readable or not. `path` is
//    relative to the library's folder when the file lies below it (so that a
//    library moves with its entries), else absolute; `name` is the file name
//    without its structure suffix, the first part of its site ids.
//  sites: one row per ligand site, with its residue list text, its
//    prepared form (encode_prepared_site), then one column per value
//    computed from the prepared form (stored_site_columns(), such as the
//    prefilter descriptor): added to the table, and NULL until computed, by
//    kavolta-db upgrade or build on a library made before the column existed.
// Library order: entries by path (byte order), then the sites of an entry in
// the file order of their ligands (`ordinal`).
inline constexpr const char* kLibrarySchema = R"SQL(
CREATE TABLE library(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE entries(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  title TEXT NOT NULL,
  method TEXT NOT NULL,
  resolution REAL,
  status TEXT NOT NULL,
  message TEXT NOT NULL,
  site_count INTEGER NOT NULL);
CREATE INDEX entries_by_name ON entries(name);
CREATE TABLE sites(
  id INTEGER PRIMARY KEY,
  site_id TEXT NOT NULL UNIQUE,
  entry INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  ligand TEXT NOT NULL,
  chain TEXT NOT NULL,
  number INTEGER NOT NULL,
  insertion TEXT NOT NULL,
  kind TEXT NOT NULL,
  heavy_atoms INTEGER NOT NULL,
  residue_count INTEGER NOT NULL,
  residue_list TEXT NOT NULL,
  prepared BLOB NOT NULL);
CREATE INDEX sites_by_entry ON sites(entry, ordinal);
CREATE INDEX sites_by_ligand ON sites(ligand);
)SQL";

// Entry statuses other than a failure's error keyword.
inline constexpr std::string_view kEntryOk = "ok";                // read; its sites (maybe none) are stored
inline constexpr std::string_view kEntryNoLigands = "no_ligands";  // a format without ligand records (MOL2)
inline constexpr std::string_view kEntryDuplicate = "duplicate";  // another entry of the library has its name

// A site's stable id, "ENTRY:LIGAND:CHAIN:NUMBER": the entry's name, the
// ligand's residue name, its chain ("_" for the blank chain) and number
// (with its insertion code, "29A"). A site of a detected pocket is
// "ENTRY:POCKET:N", N the pocket's rank: its ligand is the word POCKET (no
// residue name has six letters), its chain empty and its number N, as its
// row of the library stores them.
inline constexpr std::string_view kPocketSiteLigand = "POCKET";
inline constexpr std::string_view kPocketSiteKind = "pocket";  // the `kind` of a pocket's row
struct SiteId {
    std::string entry;
    std::string ligand;
    std::string chain;  // " " for the blank chain; empty for a pocket
    int number = 0;
    char insertion = ' ';
    bool pocket = false;

    static SiteId of_pocket(const std::string& entry, int rank);
    std::string text() const;
};
// Reads an id: "ENTRY:POCKET:N" (N from 1), else from its last three ':'
// fields (an entry name may hold ':'); none when it is of neither form.
std::optional<SiteId> parse_site_id(std::string_view text);

// The entry name of a structure file: its file name without ".gz" and the
// structure suffix, in any case ("pdb1abc.ent.gz" -> "pdb1abc", "X.PDB.GZ" -> "X").
std::string entry_name(std::string_view path);

}  // namespace kavolta
