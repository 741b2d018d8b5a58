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

// The tables (see docs/library.md, "The library file"):
//  library(key, value): format, schema_version, made_by, and the build settings
//    cutoff, min_heavy_atoms, keep_additives, first_copy.
//  entries: one row per structure file found, readable or not. `path` is
//    relative to the library's folder when the file lies below it (so that a
//    library moves with its entries), else absolute; `name` is the file name
//    without its structure suffix, the first part of its site ids.
//  sites: one row per ligand site, with its residue list text, its
//    prepared form (encode_prepared_site) and its prefilter descriptor
//    (encode_descriptor; NULL until a build computes it from the prepared
//    form: libraries built before descriptors existed get them that way).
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
  prepared BLOB NOT NULL,
  descriptor BLOB);
CREATE INDEX sites_by_entry ON sites(entry, ordinal);
CREATE INDEX sites_by_ligand ON sites(ligand);
)SQL";

// Entry statuses other than a failure's error keyword.
inline constexpr std::string_view kEntryOk = "ok";                // read; its sites (maybe none) are stored
inline constexpr std::string_view kEntryNoLigands = "no_ligands";  // a format without ligand records (MOL2)
inline constexpr std::string_view kEntryDuplicate = "duplicate";  // another entry of the library has its name

// A site's stable id, "ENTRY:LIGAND:CHAIN:NUMBER": the entry's name, the
// ligand's residue name, its chain ("_" for the blank chain) and number
// (with its insertion code, "29A").
struct SiteId {
    std::string entry;
    std::string ligand;
    std::string chain;  // " " for the blank chain
    int number = 0;
    char insertion = ' ';

    std::string text() const;
};
// Reads an id from its last three ':' fields (an entry name may hold ':'); none when it is not of that form.
std::optional<SiteId> parse_site_id(std::string_view text);

// The entry name of a structure file: its file name without ".gz" and the
// structure suffix ("pdb1abc.ent.gz" -> "pdb1abc").
std::string entry_name(std::string_view path);

}  // namespace kavolta
