#include "library/library_build.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "core/executor.h"
#include "core/text.h"
#include "core/version.h"
#include "library/content_digest.h"
#include "site/site_descriptor.h"
#include "library/entry_sites.h"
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
};
using Candidates = std::map<std::string, Candidate>;

// The file of a stored path.
std::string file_of(const std::string& stored_path, const fs::path& library_folder) {
    return stored_path[0] == '/' ? stored_path : (library_folder / stored_path).string();
}

std::string settings_text(const LibrarySettings& s) {
    return format("--cutoff %g --min-heavy-atoms %d%s%s", s.cutoff, s.rules.min_heavy_atoms,
                  s.rules.keep_additives ? " --keep-additives" : "", s.first_copy ? " --first-copy" : "");
}

bool same_settings(const LibrarySettings& a, const LibrarySettings& b) {
    return a.cutoff == b.cutoff && a.rules.min_heavy_atoms == b.rules.min_heavy_atoms &&
           a.rules.keep_additives == b.rules.keep_additives && a.first_copy == b.first_copy;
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

void start_upgrade(SqliteDatabase& db, int version) {
    SqliteStatement noted = db.prepare("SELECT count(*) FROM library WHERE key = 'upgrading_from'");
    if (noted.step() && noted.integer(0) > 0) return;
    db.exec("BEGIN IMMEDIATE");
    SqliteStatement mark = db.prepare("UPDATE entries SET mtime_ns = ?");
    mark.bind(1, kReadAgain);
    mark.run();
    SqliteStatement note = db.prepare("INSERT INTO library(key, value) VALUES ('upgrading_from', ?)");
    note.bind(1, std::to_string(version));
    note.run();
    db.exec("COMMIT");
}

void finish_upgrade(SqliteDatabase& db) {
    SqliteStatement noted = db.prepare("SELECT count(*) FROM library WHERE key = 'upgrading_from'");
    if (!noted.step() || noted.integer(0) == 0) return;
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

bool has_column(SqliteDatabase& db, const std::string& table, const std::string& column) {
    SqliteStatement s = db.prepare("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
    s.bind(1, table).bind(2, column);
    return s.step() && s.integer(0) > 0;
}

// Computes the descriptor of every site that has none, or one of another
// form, from its prepared record: the entries are not read again. A damaged
// record keeps no descriptor (kavolta-db check names it). In pages of rows,
// each page one transaction, so that a stopped build keeps what it computed.
void fill_descriptors(SqliteDatabase& db) {
    constexpr int kPage = 512;
    SqliteStatement page = db.prepare(
        "SELECT id, site_id, prepared FROM sites WHERE id > ? AND (descriptor IS NULL OR length(descriptor) != ? OR "
        "substr(descriptor, 1, 4) != 'KVD1') ORDER BY id LIMIT ?");
    SqliteStatement set = db.prepare("UPDATE sites SET descriptor = ? WHERE id = ?");
    std::int64_t after = 0;
    for (;;) {
        std::vector<std::pair<std::int64_t, std::string>> computed;
        page.bind(1, after).bind(2, static_cast<std::int64_t>(kStoredDescriptorBytes)).bind(3, std::int64_t{kPage});
        int rows = 0;
        while (page.step()) {
            ++rows;
            after = page.integer(0);
            try {
                const PreparedSite prepared = decode_prepared_site(page.blob(2), page.text(1));
                computed.emplace_back(after, encode_descriptor(site_descriptor(prepared.site)));
            } catch (const Error&) {
            }
        }
        page.reset();
        if (!computed.empty()) {
            db.exec("BEGIN IMMEDIATE");
            for (const auto& [id, bytes] : computed) {
                set.bind_blob(1, bytes).bind(2, id);
                set.run();
            }
            db.exec("COMMIT");
        }
        if (rows < kPage) return;
    }
}

// Opens the library for the build: a new one gets the schema and the
// settings; an existing one must be a library of this version, built with
// the same settings. Nothing is written before these checks pass.
SqliteDatabase open_for_build(const std::string& path, const LibrarySettings& settings) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw Error(format("ERROR:\tCannot open site library %s: it is a folder\n", path.c_str()), ErrorKind::InputList);
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWriteCreate, ErrorKind::InputList, "Site library");
    std::int64_t tables = 0;
    try {
        tables = table_count(db);
    } catch (const Error&) {
        throw Error(format("ERROR:\tSite library %s is not a site library (not an SQLite database, or a damaged one); "
                           "nothing was written.\n",
                           path.c_str()),
                    ErrorKind::InputList);
    }
    if (tables == 0) {
        db.exec("BEGIN");
        db.exec(kLibrarySchema);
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
        db.exec("COMMIT");
        return db;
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
                           path.c_str(), settings_text(stored).c_str(), settings_text(settings).c_str()),
                    ErrorKind::Usage);
    if (version < kLibrarySchemaVersion) start_upgrade(db, version);
    if (!has_column(db, "sites", "descriptor")) db.exec("ALTER TABLE sites ADD COLUMN descriptor BLOB");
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

bool is_mol2_name(const std::string& name) {
    try {
        return structure_format(name) == StructureFormat::Mol2;
    } catch (const Error&) {
        return false;
    }
}

bool is_structure_name(const std::string& name) {
    try {
        structure_kind(name);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Every structure file under the paths, by stored path.
Candidates find_files(const std::vector<std::string>& paths, const fs::path& library_folder, std::ostream& progress) {
    Candidates found;
    auto add = [&](const fs::path& file) {
        const std::optional<FileStamp> state = file_stamp(file.string());
        if (!state) return;
        Candidate c;
        c.state = *state;
        found.emplace(stored_path_of(file, library_folder), std::move(c));
    };
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (ec || !fs::exists(status))
            throw Error(format("ERROR:\tNo such file or folder %s; nothing was written.\n", path.c_str()),
                        ErrorKind::InputList);
        if (!fs::is_directory(status)) {
            add(path);  // named by the user: read whatever its name
            continue;
        }
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code entry_ec;
            if (it->is_regular_file(entry_ec) && is_structure_name(it->path().filename().string())) add(it->path());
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
            r.message = format("entry name %s is taken by %s", r.name.c_str(), c.duplicate_of->c_str());
            return r;
        }
        const StructureFile file = read_structure_file(open_path);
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

// The writes of a build on its one connection.
class LibraryWriter {
public:
    explicit LibraryWriter(SqliteDatabase& db)
        : db_(db),
          remove_sites_(db.prepare("DELETE FROM sites WHERE entry IN (SELECT id FROM entries WHERE path = ?)")),
          remove_entry_(db.prepare("DELETE FROM entries WHERE path = ?")),
          add_entry_(db.prepare(
              "INSERT INTO entries(path, name, size, mtime_ns, sha256, entry_id, title, method, resolution, status, "
              "message, site_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          add_site_(db.prepare(
              "INSERT INTO sites(site_id, entry, ordinal, ligand, chain, number, insertion, kind, heavy_atoms, "
              "residue_count, residue_list, prepared, descriptor) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {}

    void remove(const std::string& path) {
        begin();
        remove_sites_.bind(1, path);
        remove_sites_.run();
        remove_entry_.bind(1, path);
        remove_entry_.run();
        ++pending_;
    }

    void put(const EntryResult& r) {
        remove(r.stored_path);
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
            add_site_.bind(1, s.id.text()).bind(2, entry).bind(3, ordinal++).bind(4, s.ligand.name);
            add_site_.bind(5, s.ligand.chain).bind(6, static_cast<std::int64_t>(s.ligand.number));
            add_site_.bind(7, s.ligand.insertion == ' ' ? std::string() : std::string(1, s.ligand.insertion));
            add_site_.bind(8, hetero_kind_name(s.ligand.kind)).bind(9, static_cast<std::int64_t>(s.ligand.heavy_atoms));
            add_site_.bind(10, static_cast<std::int64_t>(s.residue_count)).bind(11, s.residue_list);
            add_site_.bind_blob(12, encode_prepared_site(s.prepared));
            add_site_.bind_blob(13, encode_descriptor(site_descriptor(s.prepared.site)));
            add_site_.run();
        }
        if (pending_ >= kEntriesPerTransaction || std::chrono::steady_clock::now() - started_ > kTransactionTime)
            commit();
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

    SqliteDatabase& db_;
    SqliteStatement remove_sites_, remove_entry_, add_entry_, add_site_;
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
    Candidates candidates = find_files(paths, library_folder, progress);
    LibraryBuildSummary summary;
    summary.found = static_cast<std::int64_t>(candidates.size());

    SqliteDatabase db = open_for_build(library_path, options.settings);
    // What is stored: an entry whose file is gone is dropped; the others stay candidates.
    std::vector<std::string> removed;
    {
        SqliteStatement s = db.prepare("SELECT path, size, mtime_ns, status FROM entries");
        while (s.step()) {
            const std::string path = s.text(0);
            auto [at, fresh] = candidates.try_emplace(path);
            Candidate& c = at->second;
            if (fresh) {
                const std::optional<FileStamp> state = file_stamp(file_of(path, library_folder));
                if (!state) {
                    candidates.erase(at);
                    removed.push_back(path);
                    continue;
                }
                c.state = *state;
            }
            c.stored = true;
            c.stored_state = FileStamp{s.integer(1), s.integer(2)};
            c.stored_status = s.text(3);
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
        if (same_file && same_name_status) {
            ++summary.unchanged;
            continue;
        }
        ++(c.stored ? summary.updated : summary.added);
        work.push_back(it);
    }
    owners.clear();

    LibraryWriter writer(db);
    for (const std::string& path : removed) writer.remove(path);
    summary.removed = static_cast<std::int64_t>(removed.size());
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
            writer.put(*r);
            shown.step(*r);
            ++summary.read;
        }
    } catch (const Cancelled&) {
        summary.stopped = true;
    }
    writer.commit();
    shown.finish();
    // A stopped build leaves the descriptors and the upgrade to the next one, which reads only what is left.
    if (!summary.stopped) {
        fill_descriptors(db);
        finish_upgrade(db);
    }

    const LibraryCounts counts = library_counts(db);
    summary.entries = counts.entries;
    summary.failed = counts.entries_failed;
    summary.sites = counts.sites;
    return summary;
}

}  // namespace kavolta
