#include "library/library_upgrade.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/text.h"
#include "library/site_library.h"
#include "library/sqlite_database.h"
#include "library/stored_site_data.h"

namespace kavolta {

namespace {

bool has_column(SqliteDatabase& db, std::string_view table, std::string_view column) {
    SqliteStatement s = db.prepare("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
    s.bind(1, table).bind(2, column);
    return s.step() && s.integer(0) > 0;
}

// The values of one stored column that must be computed, from row id `after`
// on: at most `page` of them, by row id.
std::vector<std::int64_t> outdated_rows(SqliteDatabase& db, const StoredSiteColumn& column, std::int64_t& after,
                                        int page, bool& more) {
    SqliteStatement scan =
        db.prepare("SELECT id, " + std::string(column.column) + " FROM sites WHERE id > ? ORDER BY id LIMIT ?");
    scan.bind(1, after).bind(2, static_cast<std::int64_t>(page));
    std::vector<std::int64_t> rows;
    int seen = 0;
    while (scan.step()) {
        ++seen;
        after = scan.integer(0);
        if (scan.is_null(1) || !column.current(scan.blob(1))) rows.push_back(after);
    }
    more = seen == page;
    return rows;
}

}  // namespace

void use_write_ahead_log(SqliteDatabase& db) {
    // The change needs the file to itself, and SQLite answers "database is
    // locked" at once, without waiting as for other locks, while another
    // connection reads it: two builds making one new library at once meet
    // here. The change is tried again for as long as a lock is waited for.
    constexpr int kTries = 1000;
    constexpr auto kPause = std::chrono::milliseconds(10);
    for (int attempt = 1;; ++attempt) {
        SqliteStatement mode = db.prepare("PRAGMA journal_mode");
        if (mode.step() && mode.text(0) == "wal") return;
        mode.reset();
        try {
            db.exec("PRAGMA journal_mode = WAL");
            return;
        } catch (const Error&) {
            if (attempt == kTries || (sqlite3_extended_errcode(db.handle()) & 0xff) != SQLITE_BUSY) throw;
        }
        std::this_thread::sleep_for(kPause);
    }
}

void add_stored_columns(SqliteDatabase& db) {
    for (const StoredSiteColumn& c : stored_site_columns())
        if (!has_column(db, "sites", c.column)) db.exec("ALTER TABLE sites ADD COLUMN " + std::string(c.column) + " BLOB");
}

std::vector<std::int64_t> fill_stored_columns(SqliteDatabase& db) {
    constexpr int kPage = 512;
    std::vector<std::int64_t> computed;
    SqliteStatement prepared = db.prepare("SELECT site_id, prepared FROM sites WHERE id = ?");
    for (const StoredSiteColumn& column : stored_site_columns()) {
        SqliteStatement set = db.prepare("UPDATE sites SET " + std::string(column.column) + " = ? WHERE id = ?");
        std::int64_t count = 0, after = 0;
        for (bool more = true; more;) {
            const std::vector<std::int64_t> rows = outdated_rows(db, column, after, kPage, more);
            std::vector<std::pair<std::int64_t, std::string>> values;
            for (const std::int64_t row : rows) {
                prepared.bind(1, row);
                if (prepared.step()) {
                    try {
                        values.emplace_back(row, column.compute(decode_prepared_site(prepared.blob(1), prepared.text(0))));
                    } catch (const Error&) {
                    }
                }
                prepared.reset();
            }
            if (values.empty()) continue;
            db.exec("BEGIN IMMEDIATE");
            for (const auto& [row, bytes] : values) {
                set.bind_blob(1, bytes).bind(2, row);
                set.run();
            }
            db.exec("COMMIT");
            count += static_cast<std::int64_t>(values.size());
        }
        computed.push_back(count);
    }
    return computed;
}

LibraryUpgradeSummary upgrade_library(const std::string& path) {
    // A reader's checks first: a file that is not a library is refused untouched.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw Error(format("ERROR:\tCannot open site library %s: %s\n", path.c_str(),
                           std::filesystem::exists(path, ec) ? "not a file" : "no such file"),
                    ErrorKind::InputList);
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite, ErrorKind::InputList, "Site library");
    const int version = check_site_library(db, path, true);
    if (version < kLibraryOldestInPlace)
        throw Error(format("ERROR:\tSite library %s has schema version %d, whose sites lack what version %d stores: "
                           "they are made again from their entry files by kavolta-db build %s (which reads the stored "
                           "entries again and removes none); nothing was written.\n",
                           path.c_str(), version, kLibrarySchemaVersion, path.c_str()),
                    ErrorKind::InputList);
    (void)read_library_settings(db, path);
    use_write_ahead_log(db);
    db.exec("BEGIN IMMEDIATE");
    add_stored_columns(db);
    db.exec("COMMIT");
    const std::vector<std::int64_t> counts = fill_stored_columns(db);
    LibraryUpgradeSummary summary;
    const LibraryCounts library = library_counts(db);
    summary.entries = library.entries;
    summary.sites = library.sites;
    for (std::size_t i = 0; i < counts.size(); ++i) summary.computed.emplace_back(stored_site_columns()[i].what, counts[i]);
    return summary;
}

}  // namespace kavolta
