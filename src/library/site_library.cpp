#include "library/site_library.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/arguments.h"
#include "core/text.h"
#include "library/sqlite_database.h"
#include "search/stored_prediction.h"
#include "search/stored_triplets.h"

namespace kavolta {

namespace {

std::optional<std::string> optional_library_value(SqliteDatabase& db, const std::string& key) {
    SqliteStatement s = db.prepare("SELECT value FROM library WHERE key = ?");
    s.bind(1, key);
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

std::string library_value(SqliteDatabase& db, const std::string& key) {
    std::optional<std::string> value = optional_library_value(db, key);
    if (!value) throw db.error("it does not record its " + key + ", so it is not a site library written by kavolta-db");
    return *value;
}

// The clause of a filter and its values, bound from `first`.
struct FilterSql {
    std::string where;
    std::vector<std::string> values;
};

FilterSql filter_sql(const SiteFilter& filter) {
    FilterSql out;
    auto list = [&](const std::vector<std::string>& items) {
        std::string marks;
        for (std::size_t i = 0; i < items.size(); ++i) {
            marks += i ? ", ?" : "?";
            out.values.push_back(items[i]);
        }
        return marks;
    };
    std::vector<std::string> clauses;
    if (!filter.ligands.empty()) clauses.push_back("s.ligand IN (" + list(filter.ligands) + ")");
    if (!filter.entries.empty()) {
        const std::string names = list(filter.entries);
        const std::string paths = list(filter.entries);
        const std::string ids = list(filter.entries);
        clauses.push_back("(e.name IN (" + names + ") OR e.path IN (" + paths + ") OR e.entry_id COLLATE NOCASE IN (" +
                          ids + "))");
    }
    for (std::size_t i = 0; i < clauses.size(); ++i) out.where += (i ? " AND " : " WHERE ") + clauses[i];
    return out;
}

constexpr const char* kSiteColumns =
    "s.site_id, e.name, s.ligand, s.chain, s.number, s.insertion, e.path, s.kind, s.heavy_atoms, s.residue_count, "
    "e.sha256";
constexpr const char* kEntryColumns =
    "e.path, e.name, e.size, e.mtime_ns, e.sha256, e.entry_id, e.title, e.method, e.resolution, e.status, e.message, "
    "e.site_count";

LibrarySite site_of(const SqliteStatement& s) {
    LibrarySite site;
    site.kind = s.text(7);
    site.id.entry = s.text(1);
    site.id.ligand = s.text(2);
    site.id.chain = s.text(3);
    site.id.number = static_cast<int>(s.integer(4));
    site.id.pocket = site.kind == kPocketSiteKind;
    const std::string insertion = s.text(5);
    site.id.insertion = insertion.empty() ? ' ' : insertion[0];
    site.entry_path = s.text(6);
    site.heavy_atoms = static_cast<int>(s.integer(8));
    site.residue_count = static_cast<int>(s.integer(9));
    site.entry_sha256 = s.text(10);
    return site;
}

LibraryEntry entry_of_row(const SqliteStatement& s) {
    LibraryEntry e;
    e.path = s.text(0);
    e.name = s.text(1);
    e.size = s.integer(2);
    e.mtime_ns = s.integer(3);
    e.sha256 = s.text(4);
    e.info.id = s.text(5);
    e.info.title = s.text(6);
    e.info.method = s.text(7);
    if (!s.is_null(8)) e.info.resolution = s.real(8);
    e.status = s.text(9);
    e.message = s.text(10);
    e.site_count = static_cast<int>(s.integer(11));
    return e;
}

bool parse_flag(const std::string& text) { return text == "1" || text == "true"; }

std::uint32_t big_endian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// A file cut short (a copy that stopped, a full disk) is told at once, not
// half-way through a screen: the SQLite header records how many pages the
// database has (when its change counters agree), and the file must hold them.
void check_not_truncated(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[100] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return;  // too short for a header: SQLite says so
    if (std::string_view(reinterpret_cast<const char*>(header), 16) != std::string_view("SQLite format 3\0", 16)) return;
    const std::uint32_t page_size = big_endian(header + 16, 2) == 1 ? 65536 : big_endian(header + 16, 2);
    const std::uint32_t pages = big_endian(header + 28, 4);
    if (pages == 0 || big_endian(header + 24, 4) != big_endian(header + 92, 4)) return;
    std::error_code ec;
    // In write-ahead-log mode with a log that holds pages, a writer may be
    // moving them into the file this moment: the header can run ahead of the
    // file's size, and the log is part of the database.
    if (header[18] == 2 && std::filesystem::file_size(path + "-wal", ec) > 0 && !ec) return;
    const auto size = std::filesystem::file_size(path, ec);
    const std::uint64_t expected = std::uint64_t{page_size} * pages;
    if (!ec && size < expected)
        throw Error(format("ERROR:\tSite library %s is cut short: %llu bytes of %llu.\n", path.c_str(),
                           static_cast<unsigned long long>(size), static_cast<unsigned long long>(expected)),
                    ErrorKind::InputList);
}

// A write-ahead-log file whose shared memory file is not there, nor its log:
// a reader that cannot write the folder reads it as immutable (nothing
// writes it: a writer would have made the shared memory file).
bool log_without_shared_memory(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    if (!in.read(header, sizeof header) || header[18] != 2) return false;
    std::error_code ec;
    if (std::filesystem::exists(path + "-shm", ec)) return false;
    return !std::filesystem::exists(path + "-wal", ec) || std::filesystem::file_size(path + "-wal", ec) == 0;
}

// The library's connection with its one read transaction begun: every call
// reads the same snapshot for the library's whole life (a ranking's
// positions stay those of the sites read after it), and under the
// write-ahead log a build goes on meanwhile, unseen.
std::unique_ptr<SqliteDatabase> open_snapshot(const std::string& path) {
    auto db = std::make_unique<SqliteDatabase>(path, SqliteDatabase::Mode::Read, ErrorKind::InputList, "Site library");
    db->exec("BEGIN");
    try {
        SqliteStatement first = db->prepare("SELECT count(*) FROM sqlite_master");
        first.step();
    } catch (const Error&) {
        // Not a database (the checks say so), or a log file that this reader cannot share.
        if (!log_without_shared_memory(path)) return db;
        db = std::make_unique<SqliteDatabase>(path, SqliteDatabase::Mode::Immutable, ErrorKind::InputList,
                                              "Site library");
        db->exec("BEGIN");
    }
    return db;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string entry_remedy(const std::string& library, const std::string& file, bool exists) {
    if (exists) return format("kavolta-db build %s reads it again", library.c_str());
    // The nearest folder that still exists: a build refuses a path that does not.
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    while (!folder.empty() && !std::filesystem::is_directory(folder, ec)) folder = folder.parent_path();
    return format("kavolta-db build %s %s removes it", library.c_str(), folder.empty() ? "." : folder.c_str());
}

LibrarySettings read_library_settings(SqliteDatabase& db, const std::string& path) {
    LibrarySettings settings;
    const std::string cutoff = library_value(db, "cutoff");
    char* end = nullptr;
    settings.cutoff = std::strtod(cutoff.c_str(), &end);
    bool ok = false;
    settings.rules.min_heavy_atoms = parse_int(library_value(db, "min_heavy_atoms"), &ok);
    settings.rules.keep_additives = parse_flag(library_value(db, "keep_additives"));
    settings.first_copy = parse_flag(library_value(db, "first_copy"));
    bool pockets_ok = true;
    if (const std::optional<std::string> pockets = optional_library_value(db, kPocketsKey)) {
        settings.pockets = true;
        if (*pockets != "all") settings.max_pockets = parse_int(*pockets, &pockets_ok);
        pockets_ok = pockets_ok && settings.max_pockets >= 0;
    }
    if (cutoff.empty() || *end != '\0' || !(settings.cutoff > 0.0) || !ok || !pockets_ok)
        throw Error(format("ERROR:\tSite library %s: its build settings are damaged.\n", path.c_str()),
                    ErrorKind::InputList);
    return settings;
}

std::string pockets_value(const LibrarySettings& settings) {
    return settings.max_pockets > 0 ? std::to_string(settings.max_pockets) : std::string("all");
}

std::string library_settings_text(const LibrarySettings& s) {
    std::string pockets;
    if (s.pockets) pockets = s.max_pockets > 0 ? format(" --pockets --max-pockets %d", s.max_pockets) : " --pockets";
    return format("--cutoff %g --min-heavy-atoms %d%s%s%s", s.cutoff, s.rules.min_heavy_atoms,
                  s.rules.keep_additives ? " --keep-additives" : "", s.first_copy ? " --first-copy" : "",
                  pockets.c_str());
}

SiteLibrary::SiteLibrary(std::string path, std::unique_ptr<SqliteDatabase> db)
    : path_(std::move(path)), db_(std::move(db)) {}
SiteLibrary::~SiteLibrary() = default;
SiteLibrary::SiteLibrary(SiteLibrary&&) noexcept = default;
SiteLibrary& SiteLibrary::operator=(SiteLibrary&&) noexcept = default;

int check_site_library(SqliteDatabase& db, const std::string& path, bool upgradable) {
    // A file that is not an SQLite database fails here, with SQLite's words for it.
    bool has_table = false;
    try {
        SqliteStatement s = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'library'");
        has_table = s.step() && s.integer(0) == 1;
    } catch (const Error&) {
        throw Error(format("ERROR:\tSite library %s is not a site library (not an SQLite database, or a damaged one).\n",
                           path.c_str()),
                    ErrorKind::InputList);
    }
    if (!has_table || library_value(db, "format") != kLibraryFormat)
        throw Error(format("ERROR:\tSite library %s is not a site library (kavolta-db build makes one).\n", path.c_str()),
                    ErrorKind::InputList);
    const std::string version = library_value(db, "schema_version");
    if (version == std::to_string(kLibrarySchemaVersion)) return kLibrarySchemaVersion;
    const std::optional<long long> number = strict_integer(version);
    const bool older = number && *number >= kLibraryOldestUpgradable && *number < kLibrarySchemaVersion;
    if (older && upgradable) return static_cast<int>(*number);
    throw Error(format("ERROR:\tSite library %s has schema version %s; this program reads version %d (%s).\n",
                       path.c_str(), version.c_str(), kLibrarySchemaVersion,
                       older ? format("kavolta-db build %s brings it up to date", path.c_str()).c_str()
                             : "build the library again with this kavolta-db"),
                ErrorKind::InputList);
}

SiteLibrary SiteLibrary::open(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw Error(format("ERROR:\tCannot open site library %s: %s\n", path.c_str(),
                           std::filesystem::exists(path, ec) ? "not a file" : "no such file"),
                    ErrorKind::InputList);
    check_not_truncated(path);
    std::unique_ptr<SqliteDatabase> db = open_snapshot(path);
    check_site_library(*db, path, false);
    SiteLibrary library(path, std::move(db));
    library.settings_ = read_library_settings(*library.db_, path);
    library.made_by_ = library_value(*library.db_, "made_by");
    return library;
}

std::string SiteLibrary::folder() const {
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string SiteLibrary::entry_file(const std::string& stored_path) const {
    if (!stored_path.empty() && stored_path[0] == '/') return stored_path;
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    return parent.empty() ? stored_path : (parent / stored_path).string();
}

LibraryCounts library_counts(SqliteDatabase& db) {
    LibraryCounts counts;
    SqliteStatement s = db.prepare(
        "SELECT count(*), coalesce(sum(status NOT IN ('ok', 'no_ligands', 'duplicate')), 0), "
        "coalesce(sum(status = 'no_ligands'), 0), coalesce(sum(status = 'duplicate'), 0), "
        "(SELECT count(*) FROM sites), (SELECT count(DISTINCT ligand) FROM sites WHERE kind != ?), "
        "(SELECT count(*) FROM sites WHERE kind = ?) FROM entries");
    s.bind(1, kPocketSiteKind).bind(2, kPocketSiteKind);
    if (s.step()) {
        counts.entries = s.integer(0);
        counts.entries_failed = s.integer(1);
        counts.entries_no_ligands = s.integer(2);
        counts.entries_duplicate = s.integer(3);
        counts.sites = s.integer(4);
        counts.ligand_names = s.integer(5);
        counts.pockets = s.integer(6);
    }
    return counts;
}

LibraryCounts SiteLibrary::counts() const { return library_counts(*db_); }

std::int64_t SiteLibrary::count_sites(const SiteFilter& filter) const {
    const FilterSql f = filter_sql(filter);
    SqliteStatement s = db_->prepare("SELECT count(*) FROM sites s JOIN entries e ON e.id = s.entry" + f.where);
    for (std::size_t i = 0; i < f.values.size(); ++i) s.bind(static_cast<int>(i + 1), f.values[i]);
    return s.step() ? s.integer(0) : 0;
}

std::vector<std::string> SiteLibrary::ligand_names() const {
    SqliteStatement s = db_->prepare("SELECT DISTINCT ligand FROM sites ORDER BY ligand");
    std::vector<std::string> names;
    while (s.step()) names.push_back(s.text(0));
    return names;
}

SiteLibrary::Cursor::Cursor(std::unique_ptr<SqliteStatement> statement) : statement_(std::move(statement)) {}
SiteLibrary::Cursor::~Cursor() = default;
SiteLibrary::Cursor::Cursor(Cursor&&) noexcept = default;
SiteLibrary::Cursor& SiteLibrary::Cursor::operator=(Cursor&&) noexcept = default;

std::optional<LibrarySite> SiteLibrary::Cursor::next() {
    if (!statement_ || !statement_->step()) {
        statement_.reset();  // done: the statement's read ends with it
        return std::nullopt;
    }
    return site_of(*statement_);
}

SiteLibrary::Cursor SiteLibrary::sites(const SiteFilter& filter) const {
    const FilterSql f = filter_sql(filter);
    auto s = std::make_unique<SqliteStatement>(db_->prepare(std::string("SELECT ") + kSiteColumns +
                                                            " FROM sites s JOIN entries e ON e.id = s.entry" + f.where +
                                                            " ORDER BY e.path, s.ordinal"));
    for (std::size_t i = 0; i < f.values.size(); ++i) s->bind(static_cast<int>(i + 1), f.values[i]);
    return Cursor(std::move(s));
}

void SiteLibrary::for_each_site(const SiteFilter& filter, const std::function<bool(const LibrarySite&)>& visit) const {
    Cursor cursor = sites(filter);
    while (std::optional<LibrarySite> site = cursor.next())
        if (!visit(*site)) break;
}

void SiteLibrary::for_each_entry(const std::function<bool(const LibraryEntry&)>& visit) const {
    SqliteStatement s = db_->prepare(std::string("SELECT ") + kEntryColumns + " FROM entries e ORDER BY e.path");
    while (s.step())
        if (!visit(entry_of_row(s))) break;
}

std::optional<LibrarySite> SiteLibrary::find_site(const std::string& id) const {
    SqliteStatement s = db_->prepare(std::string("SELECT ") + kSiteColumns +
                                     " FROM sites s JOIN entries e ON e.id = s.entry WHERE s.site_id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return site_of(s);
}

std::optional<LibraryEntry> SiteLibrary::entry_of(const std::string& site_id) const {
    SqliteStatement s = db_->prepare(std::string("SELECT ") + kEntryColumns +
                                     " FROM sites s JOIN entries e ON e.id = s.entry WHERE s.site_id = ?");
    s.bind(1, site_id);
    if (!s.step()) return std::nullopt;
    return entry_of_row(s);
}

namespace {

Error unknown_site(const std::string& id, const std::string& library) {
    return Error(format("ERROR:\tNo site %s in site library %s.\n", id.c_str(), library.c_str()), ErrorKind::InputList);
}

}  // namespace

bool SiteLibrary::stores_column(const char* column) const {
    SqliteStatement columns = db_->prepare("SELECT count(*) FROM pragma_table_info('sites') WHERE name = ?");
    columns.bind(1, std::string(column));
    return columns.step() && columns.integer(0) > 0;
}

std::string SiteLibrary::missing_descriptor(const std::string& id) const {
    return format("ERROR:\tSite %s of site library %s has no prefilter descriptor: kavolta-db upgrade %s computes the "
                  "descriptors from the stored sites.\n",
                  id.c_str(), path_.c_str(), path_.c_str());
}

std::vector<SiteDescriptor> SiteLibrary::descriptors(const SiteFilter& filter) const {
    const bool stored = stores_column("descriptor");
    const FilterSql f = filter_sql(filter);
    SqliteStatement s = db_->prepare(std::string("SELECT s.site_id") + (stored ? ", s.descriptor" : "") +
                                     " FROM sites s JOIN entries e ON e.id = s.entry" + f.where +
                                     " ORDER BY e.path, s.ordinal");
    for (std::size_t i = 0; i < f.values.size(); ++i) s.bind(static_cast<int>(i + 1), f.values[i]);
    std::vector<SiteDescriptor> out;
    while (s.step()) {
        const std::optional<SiteDescriptor> d =
            stored && !s.is_null(1) ? decode_descriptor(s.blob(1)) : std::nullopt;
        if (!d) throw Error(missing_descriptor(s.text(0)), ErrorKind::InputList);
        out.push_back(*d);
    }
    return out;
}

std::optional<SiteDescriptor> SiteLibrary::stored_descriptor(const std::string& id) const {
    if (!stores_column("descriptor")) return std::nullopt;
    SqliteStatement s = db_->prepare("SELECT descriptor FROM sites WHERE site_id = ?");
    s.bind(1, id);
    if (!s.step()) throw unknown_site(id, path_);
    return s.is_null(0) ? std::nullopt : decode_descriptor(s.blob(0));
}

void SiteLibrary::for_each_prediction(const SiteFilter& filter,
                                      const std::function<void(const PredictionFeatures&)>& visit) const {
    for_each_stored_features(filter, false, [&](const PredictionFeatures& p, const TripletFingerprint*) { visit(p); });
}

void SiteLibrary::for_each_triplet_features(const SiteFilter& filter,
                                            const std::function<void(const TripletRankingFeatures&)>& visit) const {
    TripletRankingFeatures site;
    for_each_stored_features(filter, true, [&](const PredictionFeatures& p, const TripletFingerprint* t) {
        site.prediction = p;
        site.triplets = *t;
        visit(site);
    });
}

namespace {

Error missing_features(const std::string& id, const std::string& path, const char* what) {
    return Error(format("ERROR:\tSite %s of site library %s has no %s: kavolta-db upgrade %s computes them from the "
                        "stored sites.\n",
                        id.c_str(), path.c_str(), what, path.c_str()),
                 ErrorKind::InputList);
}

}  // namespace

void SiteLibrary::for_each_stored_features(
    const SiteFilter& filter, bool triplets,
    const std::function<void(const PredictionFeatures&, const TripletFingerprint*)>& visit) const {
    // A library built before a column existed reads as NULL for every site.
    const std::string descriptor = stores_column("descriptor") ? "s.descriptor" : "NULL";
    const std::string prediction = stores_column("prediction") ? "s.prediction" : "NULL";
    const std::string fingerprint = triplets && stores_column("triplets") ? "s.triplets" : "NULL";
    const FilterSql f = filter_sql(filter);
    SqliteStatement s = db_->prepare("SELECT s.site_id, " + descriptor + ", " + prediction + ", " + fingerprint +
                                     " FROM sites s JOIN entries e ON e.id = s.entry" + f.where +
                                     " ORDER BY e.path, s.ordinal");
    for (std::size_t i = 0; i < f.values.size(); ++i) s.bind(static_cast<int>(i + 1), f.values[i]);
    while (s.step()) {
        const std::optional<SiteDescriptor> d = !s.is_null(1) ? decode_descriptor(s.blob(1)) : std::nullopt;
        if (!d) throw Error(missing_descriptor(s.text(0)), ErrorKind::InputList);
        const std::optional<PredictionFeatures> p = !s.is_null(2) ? decode_prediction(s.blob(2), *d) : std::nullopt;
        if (!p) throw missing_features(s.text(0), path_, "predicted-d1 features");
        if (!triplets) {
            visit(*p, nullptr);
            continue;
        }
        const std::optional<TripletFingerprint> t = !s.is_null(3) ? decode_triplets(s.blob(3)) : std::nullopt;
        if (!t) throw missing_features(s.text(0), path_, "triplet fingerprint");
        visit(*p, &*t);
    }
}

std::optional<TripletFingerprint> SiteLibrary::stored_triplets(const std::string& id) const {
    if (!stores_column("triplets")) return std::nullopt;
    SqliteStatement s = db_->prepare("SELECT triplets FROM sites WHERE site_id = ?");
    s.bind(1, id);
    if (!s.step()) throw unknown_site(id, path_);
    return s.is_null(0) ? std::nullopt : decode_triplets(s.blob(0));
}

std::optional<PredictionFeatures> SiteLibrary::stored_prediction(const std::string& id) const {
    const std::optional<SiteDescriptor> d = stored_descriptor(id);
    if (!d || !stores_column("prediction")) return std::nullopt;
    SqliteStatement s = db_->prepare("SELECT prediction FROM sites WHERE site_id = ?");
    s.bind(1, id);
    if (!s.step()) throw unknown_site(id, path_);
    return s.is_null(0) ? std::nullopt : decode_prediction(s.blob(0), *d);
}

PreparedSite SiteLibrary::load(const std::string& id) const {
    SqliteStatement s = db_->prepare("SELECT prepared FROM sites WHERE site_id = ?");
    s.bind(1, id);
    if (!s.step()) throw unknown_site(id, path_);
    return decode_prepared_site(s.blob(0), id + " of site library " + path_);
}

std::string SiteLibrary::residue_list(const std::string& id) const {
    SqliteStatement s = db_->prepare("SELECT residue_list FROM sites WHERE site_id = ?");
    s.bind(1, id);
    if (!s.step()) throw unknown_site(id, path_);
    return s.text(0);
}

std::string SiteLibrary::database_check() const {
    SqliteStatement s = db_->prepare("PRAGMA quick_check");
    std::string out;
    while (s.step()) out += (out.empty() ? "" : "; ") + s.text(0);
    return out;
}

std::vector<std::string> comma_list(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma - start);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

}  // namespace kavolta
