#include "library/library_build.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "core/executor.h"
#include "core/text.h"
#include "core/version.h"
#include "library/content_digest.h"
#include "library/entry_sites.h"
#include "library/library_upgrade.h"
#include "library/stored_site_data.h"
#include "library/sqlite_database.h"
#include "structure/structure_reader.h"
#include "structure/structure_text.h"

namespace kavolta {

namespace fs = std::filesystem;

namespace {

// A transaction is committed after this many entries or this long, whichever comes first.
constexpr int kEntriesPerTransaction = 64;
constexpr auto kTransactionTime = std::chrono::seconds(2);

// An entry of the library to be: found under the paths, or stored before,
// keyed by its stored path. Kept small: a build holds one per file.
struct Candidate {
    FileStamp state;
    FileStamp stored_state;
    bool stored = false;
    std::string stored_status;
    const std::string* duplicate_of = nullptr;  // the stored path of the entry that owns the name
    StructureKind kind;                         // by its suffix, in any case
    bool gone = false;  // stored, its file gone, not under the paths given: kept as stored, never read
};
using Candidates = std::map<std::string, Candidate>;

// The file of a stored path.
std::string file_of(const std::string& stored_path, const fs::path& library_folder) {
    return stored_path[0] == '/' ? stored_path : (library_folder / stored_path).string();
}

bool same_settings(const LibrarySettings& a, const LibrarySettings& b) {
    return a.cutoff == b.cutoff && a.rules.min_heavy_atoms == b.rules.min_heavy_atoms &&
           a.rules.keep_additives == b.rules.keep_additives && a.first_copy == b.first_copy &&
           a.pockets == b.pockets && (!a.pockets || a.max_pockets == b.max_pockets);
}

bool has_table(SqliteDatabase& db, const char* name) {
    SqliteStatement s = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, std::string_view(name));
    return s.step() && s.integer(0) > 0;
}

std::int64_t table_count(SqliteDatabase& db) {
    SqliteStatement s = db.prepare("SELECT count(*) FROM sqlite_master");
    return s.step() ? s.integer(0) : 0;
}

// A library of an older schema is brought up to date by reading its entries
// again: each is marked as changed (a stored modification time no file has),
// once, in one transaction with a note of the upgrade; the build then reads
// them like any changed entry, and the schema version is set once none is
// left (finish_upgrade). A build stopped part-way leaves the library at its
// old version, which readers refuse, and the next build goes on from there.
constexpr std::int64_t kReadAgain = -1;

bool upgrading(SqliteDatabase& db);

void start_upgrade(SqliteDatabase& db, int version) {
    if (upgrading(db)) return;
    db.exec("BEGIN IMMEDIATE");
    SqliteStatement mark = db.prepare("UPDATE entries SET mtime_ns = ?");
    mark.bind(1, kReadAgain);
    mark.run();
    SqliteStatement note = db.prepare("INSERT INTO library(key, value) VALUES ('upgrading_from', ?)");
    note.bind(1, std::to_string(version));
    note.run();
    db.exec("COMMIT");
}

bool upgrading(SqliteDatabase& db) {
    SqliteStatement noted = db.prepare("SELECT count(*) FROM library WHERE key = 'upgrading_from'");
    return noted.step() && noted.integer(0) > 0;
}

void finish_upgrade(SqliteDatabase& db) {
    if (!upgrading(db)) return;
    SqliteStatement left = db.prepare("SELECT count(*) FROM entries WHERE mtime_ns = ?");
    left.bind(1, kReadAgain);
    if (left.step() && left.integer(0) > 0) return;
    db.exec("BEGIN IMMEDIATE");
    SqliteStatement version = db.prepare("UPDATE library SET value = ? WHERE key = 'schema_version'");
    version.bind(1, std::to_string(kLibrarySchemaVersion));
    version.run();
    db.exec("DELETE FROM library WHERE key = 'upgrading_from'");
    db.exec("COMMIT");
}

void write_new_library(SqliteDatabase& db, const LibrarySettings& settings) {
    db.exec(kLibrarySchema);
    add_stored_columns(db);
    SqliteStatement put = db.prepare("INSERT INTO library(key, value) VALUES (?, ?)");
    const std::pair<std::string, std::string> values[] = {
        {"format", std::string(kLibraryFormat)},
        {"schema_version", std::to_string(kLibrarySchemaVersion)},
        {"made_by", std::string("kavolta-db ") + kavolta_version},
        {"cutoff", format("%.17g", settings.cutoff)},
        {"min_heavy_atoms", std::to_string(settings.rules.min_heavy_atoms)},
        {"keep_additives", settings.rules.keep_additives ? "1" : "0"},
        {"first_copy", settings.first_copy ? "1" : "0"},
    };
    for (const auto& [key, value] : values) {
        put.bind(1, key).bind(2, value);
        put.run();
    }
    // Only a library with pockets records the setting: one without is the library builds made before pockets.
    if (settings.pockets) {
        put.bind(1, std::string(kPocketsKey)).bind(2, pockets_value(settings));
        put.run();
    }
}

Error not_a_library(const std::string& path) {
    return Error(format("ERROR:\tSite library %s is not a site library (not an SQLite database, or a damaged one); "
                        "nothing was written.\n",
                        path.c_str()),
                 ErrorKind::InputList);
}

// Opens the library for the build: a new one gets the schema and the
// settings; an existing one must be a library of this version, built with
// the same settings. Nothing is written before these checks pass. Two builds
// making one new library at once: the schema is written in a write
// transaction that first looks again whether the other build wrote it.
SqliteDatabase open_for_build(const std::string& path, const LibrarySettings& settings) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw Error(format("ERROR:\tCannot open site library %s: it is a folder\n", path.c_str()), ErrorKind::InputList);
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWriteCreate, ErrorKind::InputList, "Site library");
    std::int64_t tables = 0;
    try {
        tables = table_count(db);
    } catch (const Error&) {
        throw not_a_library(path);
    }
    if (tables == 0) {
        use_write_ahead_log(db);
        db.exec("BEGIN IMMEDIATE");
        if (table_count(db) == 0) {
            write_new_library(db, settings);
            db.exec("COMMIT");
            return db;
        }
        db.exec("COMMIT");  // another build made it meanwhile: checked as any existing library
    }
    // An existing file: the same checks as opening it for reading.
    if (!has_table(db, "library")) {
        throw Error(format("ERROR:\tSite library %s is not a site library (kavolta-db build makes one); nothing was "
                           "written.\n",
                           path.c_str()),
                    ErrorKind::InputList);
    }
    const int version = check_site_library(db, path, true);
    if (version == kLibrarySchemaVersion) (void)SiteLibrary::open(path);  // every check of a reader's
    const LibrarySettings stored = read_library_settings(db, path);
    if (!same_settings(stored, settings))
        throw Error(format("ERROR:\tSite library %s was built with %s; build it with the same settings, or build a new "
                           "library for %s.\n",
                           path.c_str(), library_settings_text(stored).c_str(),
                           library_settings_text(settings).c_str()),
                    ErrorKind::Usage);
    use_write_ahead_log(db);
    if (version < kLibrarySchemaVersion) start_upgrade(db, version);
    db.exec("BEGIN IMMEDIATE");
    add_stored_columns(db);
    db.exec("COMMIT");
    return db;
}

// The path an entry is stored under: relative to the library's folder when
// the file lies below it, else absolute.
std::string stored_path_of(const fs::path& file, const fs::path& library_folder) {
    const fs::path absolute = fs::absolute(file).lexically_normal();
    const fs::path relative = absolute.lexically_relative(library_folder);
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    return absolute.generic_string();
}

bool is_mol2_name(const std::string& path) {
    const std::optional<StructureKind> kind = structure_kind_any_case(path);
    return kind && kind->format == StructureFormat::Mol2;
}

// The files and folders given, absolute: a stored entry whose file is gone is
// removed only when it lies under one of them.
class GivenPaths {
public:
    explicit GivenPaths(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) given_.push_back(fs::absolute(p).lexically_normal().generic_string());
    }
    bool hold(const std::string& file) const {
        const std::string f = fs::absolute(file).lexically_normal().generic_string();
        for (const std::string& g : given_) {
            if (f == g) return true;
            const std::string folder = g.back() == '/' ? g : g + "/";
            if (f.compare(0, folder.size(), folder) == 0) return true;
        }
        return false;
    }

private:
    std::vector<std::string> given_;
};

// Every structure file under the paths, by stored path; files of folders
// without a structure suffix are counted in `skipped`.
Candidates find_files(const std::vector<std::string>& paths, const fs::path& library_folder, std::ostream& progress,
                      std::int64_t& skipped) {
    Candidates found;
    auto add = [&](const fs::path& file, StructureKind kind) {
        const std::optional<FileStamp> state = file_stamp(file.string());
        if (!state) return;
        Candidate c;
        c.state = *state;
        c.kind = kind;
        found.emplace(stored_path_of(file, library_folder), std::move(c));
    };
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (ec || !fs::exists(status))
            throw Error(format("ERROR:\tNo such file or folder %s; nothing was written.\n", path.c_str()),
                        ErrorKind::InputList);
        if (!fs::is_directory(status)) {
            // Named by the user: read whatever its name (by its suffix when it has one of a structure).
            add(path, structure_kind_any_case(path).value_or(StructureKind{}));
            continue;
        }
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code entry_ec;
            if (!it->is_regular_file(entry_ec)) continue;
            if (const std::optional<StructureKind> kind = structure_kind_any_case(it->path().filename().string()))
                add(it->path(), *kind);
            else
                ++skipped;
        }
        if (ec) progress << "WARNING:\tCould not read all of folder " << path << ": " << ec.message() << "\n";
    }
    return found;
}

// What a worker hands the writer for one entry.
struct EntryResult {
    std::string stored_path;
    std::string name;
    FileStamp state;
    std::string sha256;
    EntryInfo info;
    std::string status;
    std::string message;
    std::vector<EntrySite> sites;
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string one_message(std::string text) {
    if (text.rfind("ERROR:\t", 0) == 0) text = text.substr(7);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string duplicate_message(const std::string& name, const std::string& owner) {
    return format("entry name %s is taken by %s", name.c_str(), owner.c_str());
}

// A file with no atom records at all (a junk file named .pdb) is no entry with no sites: it is unreadable.
void refuse_no_atoms(const StructureFile& file) {
    if (!file.atoms.empty()) return;
    const char* records = file.kind.format == StructureFormat::Pdb    ? "ATOM or HETATM records"
                          : file.kind.format == StructureFormat::Mol2 ? "@<TRIPOS>ATOM records"
                                                                       : "_atom_site rows";
    throw Error(format("ERROR:\tFile %s holds no %s: it is not a structure.\n", file.path.c_str(), records),
                ErrorKind::Structure);
}

// An entry's notes, one a line, without a line end after the last.
std::string join_notes(const std::string& notes, std::string more) {
    while (!more.empty() && more.back() == '\n') more.pop_back();
    if (more.empty()) return notes;
    return notes.empty() ? more : notes + "\n" + more;
}

EntryResult read_entry(const std::string& stored_path, const Candidate& c, const fs::path& library_folder,
                       const LibrarySettings& settings) {
    EntryResult r;
    r.stored_path = stored_path;
    r.name = entry_name(stored_path);
    r.state = c.state;
    const std::string open_path = file_of(stored_path, library_folder);
    try {
        // The state before the bytes: a file changed while read is read again by the next build.
        if (std::optional<FileStamp> now = file_stamp(open_path)) r.state = *now;
        r.sha256 = sha256_of_file(open_path, kMaxStructureBytes);
        if (c.duplicate_of) {
            r.status = kEntryDuplicate;
            r.message = duplicate_message(r.name, *c.duplicate_of);
            return r;
        }
        const StructureFile file = read_structure_file(open_path, c.kind);
        refuse_no_atoms(file);
        r.info = file.info;
        if (file.kind.format == StructureFormat::Mol2) {
            r.status = kEntryNoLigands;
            r.message = "a MOL2 file has no HETATM records, so no ligand sites";
            return r;
        }
        EntrySites sites = entry_sites(file, stored_path, r.name, settings.cutoff, settings.rules, settings.first_copy);
        r.status = kEntryOk;
        r.message = replace_all(sites.notes, open_path, stored_path);
        if (!r.message.empty() && r.message.back() == '\n') r.message.pop_back();
        r.sites = std::move(sites.sites);
        if (settings.pockets) {
            EntrySites pockets = entry_pocket_sites(file, stored_path, r.name, settings.cutoff, settings.max_pockets);
            r.message = join_notes(r.message, replace_all(pockets.notes, open_path, stored_path));
            for (EntrySite& s : pockets.sites) r.sites.push_back(std::move(s));
        }
    } catch (const Error& e) {
        r.status = std::string(error_keyword(e.kind()));
        r.message = replace_all(one_message(e.what()), open_path, stored_path);
        r.sites.clear();
    } catch (const std::bad_alloc&) {
        r.status = std::string(error_keyword(ErrorKind::General));
        r.message = "out of memory";
        r.sites.clear();
    }
    return r;
}

std::string site_insert_sql() {
    std::string columns = "site_id, entry, ordinal, ligand, chain, number, insertion, kind, heavy_atoms, "
                          "residue_count, residue_list, prepared";
    std::string marks = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    for (const StoredSiteColumn& c : stored_site_columns()) {
        columns += ", " + std::string(c.column);
        marks += ", ?";
    }
    return "INSERT INTO sites(" + columns + ") VALUES (" + marks + ")";
}

// What a write found the library holding: the counts are of what this build
// changed, true also when another build writes the same library at once.
enum class Written { Added, Updated, Unchanged };

// The writes of a build on its one connection.
class LibraryWriter {
public:
    explicit LibraryWriter(SqliteDatabase& db)
        : db_(db),
          stored_(db.prepare("SELECT size, mtime_ns, sha256, status, message FROM entries WHERE path = ?")),
          remove_sites_(db.prepare("DELETE FROM sites WHERE entry IN (SELECT id FROM entries WHERE path = ?)")),
          remove_entry_(db.prepare("DELETE FROM entries WHERE path = ?")),
          holders_(db.prepare("SELECT path FROM entries WHERE name = ? AND path != ? AND status != ?")),
          demote_(db.prepare("UPDATE entries SET status = ?, message = ?, entry_id = '', title = '', method = '', "
                             "resolution = NULL, site_count = 0 WHERE path = ?")),
          add_entry_(db.prepare(
              "INSERT INTO entries(path, name, size, mtime_ns, sha256, entry_id, title, method, resolution, status, "
              "message, site_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          add_site_(db.prepare(site_insert_sql())) {}

    // Whether an entry was there to remove.
    bool remove(const std::string& path) {
        begin();
        remove_sites_.bind(1, path);
        remove_sites_.run();
        remove_entry_.bind(1, path);
        remove_entry_.run();
        ++pending_;
        return sqlite3_changes(db_.handle()) > 0;
    }

    Written put(const EntryResult& r, bool takes_name) {
        begin();
        const Written written = compare(r);
        // An entry this build made give up its name was changed by this build, if by another write.
        if (written == Written::Unchanged) return demoted_.count(r.stored_path) ? Written::Updated : written;
        remove(r.stored_path);
        // The entry that held the name before gives it up in this transaction,
        // before the sites of the new holder go in under the same ids.
        if (takes_name) demote_holders(r);
        add_entry_.bind(1, r.stored_path).bind(2, r.name).bind(3, r.state.size).bind(4, r.state.mtime_ns);
        add_entry_.bind(5, r.sha256).bind(6, r.info.id).bind(7, r.info.title).bind(8, r.info.method);
        if (r.info.resolution)
            add_entry_.bind(9, *r.info.resolution);
        else
            add_entry_.bind_null(9);
        add_entry_.bind(10, r.status).bind(11, r.message).bind(12, static_cast<std::int64_t>(r.sites.size()));
        add_entry_.run();
        const std::int64_t entry = sqlite3_last_insert_rowid(db_.handle());
        std::int64_t ordinal = 0;
        for (const EntrySite& s : r.sites) {
            // A pocket's row: ligand POCKET, an empty chain, its rank for number, kind "pocket", no heavy atom.
            add_site_.bind(1, s.id.text()).bind(2, entry).bind(3, ordinal++).bind(4, s.id.ligand);
            add_site_.bind(5, s.id.chain).bind(6, static_cast<std::int64_t>(s.id.number));
            add_site_.bind(7, s.id.insertion == ' ' ? std::string() : std::string(1, s.id.insertion));
            add_site_.bind(8, s.id.pocket ? kPocketSiteKind : std::string_view(hetero_kind_name(s.ligand.kind)));
            add_site_.bind(9, static_cast<std::int64_t>(s.id.pocket ? 0 : s.ligand.heavy_atoms));
            add_site_.bind(10, static_cast<std::int64_t>(s.residue_count)).bind(11, s.residue_list);
            add_site_.bind_blob(12, encode_prepared_site(s.prepared));
            int column = 13;
            for (const StoredSiteColumn& c : stored_site_columns()) add_site_.bind_blob(column++, c.compute(s.prepared));
            add_site_.run();
        }
        if (pending_ >= kEntriesPerTransaction || std::chrono::steady_clock::now() - started_ > kTransactionTime)
            commit();
        return written;
    }

    void commit() {
        if (!open_) return;
        db_.exec("COMMIT");
        open_ = false;
        pending_ = 0;
    }

private:
    void begin() {
        if (open_) return;
        db_.exec("BEGIN IMMEDIATE");
        open_ = true;
        started_ = std::chrono::steady_clock::now();
    }

    Written compare(const EntryResult& r) {
        stored_.bind(1, r.stored_path);
        Written w = Written::Added;
        if (stored_.step()) {
            const bool same = stored_.integer(0) == r.state.size && stored_.integer(1) == r.state.mtime_ns &&
                              stored_.text(2) == r.sha256 && stored_.text(3) == r.status &&
                              stored_.text(4) == r.message;
            w = same ? Written::Unchanged : Written::Updated;
        }
        stored_.reset();
        return w;
    }

    void demote_holders(const EntryResult& r) {
        std::vector<std::string> holders;
        holders_.bind(1, r.name).bind(2, r.stored_path).bind(3, kEntryDuplicate);
        while (holders_.step())
            if (!is_mol2_name(holders_.text(0))) holders.push_back(holders_.text(0));
        holders_.reset();
        for (const std::string& path : holders) {
            remove_sites_.bind(1, path);
            remove_sites_.run();
            demote_.bind(1, kEntryDuplicate).bind(2, duplicate_message(r.name, r.stored_path)).bind(3, path);
            demote_.run();
            demoted_.insert(path);
        }
    }

    SqliteDatabase& db_;
    SqliteStatement stored_, remove_sites_, remove_entry_, holders_, demote_, add_entry_, add_site_;
    std::set<std::string> demoted_;
    bool open_ = false;
    int pending_ = 0;
    std::chrono::steady_clock::time_point started_;
};

class Progress {
public:
    Progress(bool on, std::ostream& out, std::size_t total) : on_(on), out_(out), total_(total) {}
    void step(const EntryResult& r) {
        ++done_;
        sites_ += static_cast<std::int64_t>(r.sites.size());
        if (r.status != kEntryOk && r.status != kEntryNoLigands && r.status != kEntryDuplicate) ++failed_;
        const auto now = std::chrono::steady_clock::now();
        if (!on_ || (done_ != total_ && now - shown_ < std::chrono::milliseconds(200))) return;
        shown_ = now;
        out_ << format("\rkavolta-db: %zu/%zu entries read, %lld sites, %lld unreadable", done_, total_,
                       static_cast<long long>(sites_), static_cast<long long>(failed_))
             << std::flush;
    }
    void finish() {
        if (on_ && done_ > 0) out_ << "\n" << std::flush;
    }

private:
    bool on_;
    std::ostream& out_;
    std::size_t total_, done_ = 0;
    std::int64_t sites_ = 0, failed_ = 0;
    std::chrono::steady_clock::time_point shown_{};
};

}  // namespace

LibraryBuildSummary build_library(const std::string& library_path, const std::vector<std::string>& paths,
                                  const LibraryBuildOptions& options, std::ostream& progress) {
    const fs::path library_folder = fs::absolute(library_path).lexically_normal().parent_path();
    LibraryBuildSummary summary;
    Candidates candidates = find_files(paths, library_folder, progress, summary.skipped);
    summary.found = static_cast<std::int64_t>(candidates.size());

    SqliteDatabase db = open_for_build(library_path, options.settings);
    // What is stored: an entry whose file is gone is removed when it lay under
    // the paths given, and kept as stored otherwise; the others stay candidates.
    const GivenPaths given(paths);
    std::vector<std::string> removed;
    {
        SqliteStatement s = db.prepare("SELECT path, size, mtime_ns, status FROM entries");
        while (s.step()) {
            const std::string path = s.text(0);
            auto [at, fresh] = candidates.try_emplace(path);
            Candidate& c = at->second;
            c.stored = true;
            c.stored_state = FileStamp{s.integer(1), s.integer(2)};
            c.stored_status = s.text(3);
            if (!fresh) continue;
            const std::string file = file_of(path, library_folder);
            c.kind = structure_kind_any_case(path).value_or(StructureKind{});
            if (const std::optional<FileStamp> state = file_stamp(file)) {
                c.state = *state;
            } else if (given.hold(file)) {
                candidates.erase(at);
                removed.push_back(path);
            } else {
                c.gone = true;
                ++summary.kept_gone;
            }
        }
    }
    // One entry per name: the first by path owns it. MOL2 files hold no
    // ligand records, so they make no sites and take no name.
    std::map<std::string, const std::string*> owners;
    for (auto& [path, c] : candidates) {
        if (is_mol2_name(path)) continue;
        auto [owner, fresh] = owners.emplace(entry_name(path), &path);
        if (!fresh) c.duplicate_of = owner->second;
    }
    std::vector<Candidates::const_iterator> work;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        const Candidate& c = it->second;
        const bool same_file = c.stored && c.stored_state == c.state;
        const bool same_name_status = (c.stored_status == kEntryDuplicate) == (c.duplicate_of != nullptr);
        // A kept entry whose file is gone is not read; should it lose its
        // name, the new holder's write gives it up.
        if (c.gone || (same_file && same_name_status)) {
            if (!c.gone) ++summary.unchanged;
            continue;
        }
        work.push_back(it);
    }
    owners.clear();

    LibraryWriter writer(db);
    for (const std::string& path : removed)
        if (writer.remove(path)) ++summary.removed;
    const int threads = options.threads > 0 ? std::min(options.threads, 256)
                                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    Progress shown(options.progress, progress, work.size());
    // Entries are read on the threads and written in path order by this one.
    std::size_t next = 0;
    OrderedExecutor<Candidates::const_iterator, EntryResult> readings(
        // At most four entries per thread wait to be written: memory does not grow with the collection.
        ExecutorSettings{std::max(1, std::min<int>(threads, static_cast<int>(work.size()))), 0, options.stop},
        [&]() -> std::optional<Candidates::const_iterator> {
            if (next >= work.size()) return std::nullopt;
            return work[next++];
        },
        [&](Candidates::const_iterator& entry, const JobContext&) {
            return read_entry(entry->first, entry->second, library_folder, options.settings);
        });
    summary.to_read = static_cast<std::int64_t>(work.size());
    try {
        while (std::optional<EntryResult> r = readings.next()) {
            const bool takes_name = r->status != kEntryDuplicate && !is_mol2_name(r->stored_path);
            switch (writer.put(*r, takes_name)) {
                case Written::Added:
                    ++summary.added;
                    break;
                case Written::Updated:
                    ++summary.updated;
                    break;
                case Written::Unchanged:
                    ++summary.unchanged;
                    break;
            }
            shown.step(*r);
            ++summary.read;
        }
    } catch (const Cancelled&) {
        summary.stopped = true;
    }
    writer.commit();
    shown.finish();
    // A stopped build leaves the stored columns and the upgrade to the next one, which reads only what is left.
    if (!summary.stopped) {
        fill_stored_columns(db);
        finish_upgrade(db);
        if (upgrading(db))
            throw Error(format("ERROR:\tSite library %s keeps its older schema: %lld of its entries could not be read "
                               "again, their files being gone; kavolta-db build %s PATH..., PATH being what held them, "
                               "removes them and finishes the upgrade.\n",
                               library_path.c_str(), static_cast<long long>(summary.kept_gone), library_path.c_str()),
                        ErrorKind::InputList);
    }

    const LibraryCounts counts = library_counts(db);
    summary.entries = counts.entries;
    summary.failed = counts.entries_failed;
    summary.sites = counts.sites;
    return summary;
}

}  // namespace kavolta
