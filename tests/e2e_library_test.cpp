// kavolta-db end to end: a site library built from the bundled structures
// holds every ligand site as kavolta-site makes it; builds follow changes and
// resume after being killed; a moved library still reads; bad libraries are
// refused with an error naming them.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "library/library_schema.h"
#include "library/site_library.h"
#include "structure/structure_text.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using kavolta::test::data_path;
using kavolta::test::execute_sql;
using kavolta::test::read_file;
using kavolta::test::residue_lines;
using kavolta::test::run_kavolta_site;
using kavolta::test::run_program;
using kavolta::test::gzip;
using kavolta::test::in_sqlite_read_transaction;
using kavolta::test::RunResult;
using kavolta::test::StartedProgram;
using kavolta::test::TempDir;
using kavolta::test::write_file;

RunResult db(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_program(KAVOLTA_DB_BINARY, args, nullptr, cwd);
}

void copy_into(const std::string& folder, const std::vector<std::string>& files) {
    fs::create_directories(folder);
    for (const std::string& f : files) fs::copy_file(data_path(f), folder + "/" + fs::path(f).filename().string());
}

// A bundled file copied to `to` (its folders made).
void copy_as(const std::string& bundled, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(data_path(bundled), to);
}

// 1ldn_A without its fructose bisphosphate: a changed entry with one site fewer.
std::string ldn_without_fbp() {
    std::string kept;
    std::istringstream in(read_file(data_path("structures/1ldn_A.pdb")));
    for (std::string line; std::getline(in, line);)
        if (line.find(" FBP ") == std::string::npos) kept += line + "\n";
    return kept;
}

// Every row of the library but SQLite's row ids, in a fixed order: what two
// builds must agree on.
std::string dump(const std::string& library) {
    sqlite3* handle = nullptr;
    EXPECT_EQ(sqlite3_open_v2(library.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string out;
    for (const char* sql :
         {"SELECT key, value FROM library ORDER BY key",
          "SELECT path, name, size, mtime_ns, sha256, entry_id, title, method, resolution, status, message, site_count "
          "FROM entries ORDER BY path",
          "SELECT s.site_id, e.path, s.ordinal, s.ligand, s.chain, s.number, s.insertion, s.kind, s.heavy_atoms, "
          "s.residue_count, s.residue_list, hex(s.prepared), hex(s.descriptor), hex(s.prediction) FROM sites s JOIN entries e ON e.id = s.entry "
          "ORDER BY s.site_id"}) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                out += (text ? reinterpret_cast<const char*>(text) : "NULL") + std::string("|");
            }
            out += "\n";
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return out;
}

// Every ligand site of the bundled structures is in a library built from
// them, with the residues of the bundled residue list and of kavolta-site;
// and every site the library holds is the one kavolta-site makes.
TEST(E2eLibrary, HoldsEveryBundledLigandSiteAsKavoltaSiteMakesIt) {
    TempDir dir;
    const std::string lib = dir.path() + "/sites.db";
    RunResult built = db({"build", lib, data_path("structures"), data_path("mmcif"), "--threads", "2"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");  // no progress line off a terminal
    for (const auto& entry : fs::directory_iterator(data_path("sites"))) {
        const std::string bundled = read_file(entry.path().string());
        std::istringstream header(bundled);
        std::string line, structure, name, chain, number, word;
        while (std::getline(header, line)) {
            if (line.rfind("# structure: ", 0) == 0) structure = line.substr(13, line.find_first_of(" ,", 13) - 13);
            if (line.rfind("# ligand: ", 0) == 0) std::istringstream(line.substr(10)) >> name >> word >> chain >> word >> number;
        }
        if (bundled.find("(file ") != std::string::npos) continue;  // a docked pose, not a ligand of the file
        const std::string id = fs::path(structure).stem().string() + ":" + name + ":" + (chain == "-" ? "_" : chain) +
                               ":" + number;
        SCOPED_TRACE(id);
        RunResult site = db({"site", lib, id});
        EXPECT_EQ(site.status, 0) << site.err;
        EXPECT_EQ(residue_lines(site.out), residue_lines(bundled));
    }
    RunResult listed = db({"list", lib});
    std::istringstream lines(listed.out);
    std::string line;
    int sites = 0;
    while (std::getline(lines, line)) {
        if (line[0] == '#') continue;
        const std::string id = line.substr(0, line.find('\t'));
        const std::string path = line.substr(line.rfind('\t') + 1);
        const std::string ligand = id.substr(id.find(':') + 1);
        SCOPED_TRACE(id);
        RunResult mine = run_kavolta_site({path, "--ligand", ligand}, fs::path(lib).parent_path().string());
        // Entries outside the library's folder are stored by their absolute path.
        EXPECT_EQ(path[0], '/');
        EXPECT_EQ(residue_lines(db({"site", lib, id}).out), residue_lines(mine.out));
        ++sites;
    }
    EXPECT_GT(sites, 10);
    // What the files say of themselves.
    const std::string entries = db({"list", lib, "--entries"}).out;
    EXPECT_NE(entries.find("/mmcif/1cbs.cif.gz\tok\t1\t1CBS\t1.8\tX-RAY DIFFRACTION\t\n"), std::string::npos) << entries;
    EXPECT_NE(entries.find("/structures/1ldn_A.mol2\tno_ligands\t0\t"), std::string::npos) << entries;
    // Filters by ligand name and entry, in library order. 2hhb is there twice
    // (mmcif/2hhb.cif.gz and structures/2hhb.pdb): the first by path makes the sites.
    const std::string hemes = data_path("mmcif/2hhb.cif.gz");
    EXPECT_EQ(residue_lines(db({"list", lib, "--ligand", "HEM,REA", "--entry", "2hhb,1CBS"}).out),
              "1cbs:REA:A:200\t27\t22\tligand\t" + data_path("mmcif/1cbs.cif.gz") + "\n2hhb:HEM:A:1\t36\t43\tligand\t" +
                  hemes + "\n2hhb:HEM:B:1\t28\t43\tligand\t" + hemes + "\n2hhb:HEM:C:1\t33\t43\tligand\t" + hemes +
                  "\n2hhb:HEM:D:1\t32\t43\tligand\t" + hemes + "\n");
    EXPECT_NE(entries.find("/structures/2hhb.pdb\tduplicate\t0\t"), std::string::npos) << entries;
}

// The lines of `text` that do not hold `word`.
std::string lines_without(const std::string& text, const std::string& word) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(word) == std::string::npos) out += line + "\n";
    return out;
}

// A library built with --pockets holds the very ligand sites of a build
// without, and beside them every pocket kavolta-site finds in each entry,
// ENTRY:POCKET:N in rank order, with the residues kavolta-site --pocket N
// lists; --max-pockets M keeps the best M. The pockets' notes and info say
// what a pocket library holds.
TEST(E2eLibrary, HoldsEveryPocketKavoltaSiteFindsBesideTheLigandSites) {
    TempDir dir;
    const std::string plain = dir.path() + "/plain.db", pockets = dir.path() + "/pockets.db",
                      best = dir.path() + "/best.db";
    const std::vector<std::string> paths{data_path("structures"), data_path("mmcif")};
    ASSERT_EQ(db({"build", plain, paths[0], paths[1]}).status, 0);
    const RunResult built = db({"build", pockets, paths[0], paths[1], "--pockets", "--threads", "3"});
    ASSERT_EQ(built.status, 0) << built.err;
    ASSERT_EQ(db({"build", best, paths[0], paths[1], "--pockets", "--max-pockets", "2"}).status, 0);

    const std::string listed = db({"list", pockets}).out;
    EXPECT_EQ(lines_without(listed, ":POCKET:"), db({"list", plain}).out);
    std::istringstream entries(db({"list", pockets, "--entries"}).out);
    int entries_with_pockets = 0;
    for (std::string line; std::getline(entries, line);) {
        if (line.find("\tok\t") == std::string::npos) continue;
        const std::string path = line.substr(0, line.find('\t'));
        const std::string entry = kavolta::entry_name(path);
        SCOPED_TRACE(entry);
        const RunResult table = run_kavolta_site({path, "--pockets"});
        ASSERT_EQ(table.status, 0) << table.err;
        std::string expected, expected_best;
        std::istringstream rows(table.out);
        for (std::string row; std::getline(rows, row);) {
            if (row[0] == '#' || row.rfind("rank", 0) == 0) continue;
            const std::string rank = row.substr(0, row.find('\t'));
            const std::string id = entry + ":POCKET:" + rank;
            expected += id + "\n";
            if (std::stoi(rank) <= 2) expected_best += id + "\n";
            if (rank == "1" || rank == "2") {
                const RunResult mine = run_kavolta_site({path, "--pocket", rank});
                EXPECT_EQ(residue_lines(db({"site", pockets, id}).out), residue_lines(mine.out));
            }
        }
        auto ids_of = [&](const std::string& lib) {
            std::string ids;
            std::istringstream in(db({"list", lib, "--entry", entry, "--ligand", "POCKET"}).out);
            for (std::string row; std::getline(in, row);)
                if (row[0] != '#') {
                    // No ligand: 0 heavy atoms, kind "pocket".
                    EXPECT_NE(row.find("\t0\tpocket\t"), std::string::npos) << row;
                    ids += row.substr(0, row.find('\t')) + "\n";
                }
            return ids;
        };
        EXPECT_EQ(ids_of(pockets), expected);
        EXPECT_EQ(ids_of(best), expected_best);
        if (!expected.empty()) ++entries_with_pockets;
    }
    EXPECT_GT(entries_with_pockets, 5);
    const RunResult info = db({"info", best});
    EXPECT_NE(info.out.find("settings: --cutoff 6.5 --min-heavy-atoms 6 --pockets --max-pockets 2\n"),
              std::string::npos)
        << info.out;
    // Every site counted, the pockets among them; the ligand names are the ligand sites'.
    EXPECT_NE(info.out.find(" of them pockets), of 9 ligand names\n"), std::string::npos) << info.out;
    EXPECT_EQ(db({"check", pockets}).status, 0);
}

// Pockets are the same rows for every thread count and every order the
// entries come in: a pocket library built at once on four threads, and one
// built on one thread from part of the folder and then the whole of it, hold
// the same rows; after a changed entry both follow as a fresh build does.
// An entry too small for pockets keeps its ligand sites and says why it has
// no pockets; upgrade recomputes pockets' descriptors as the build does.
TEST(E2eLibrary, PocketsAreTheSameRowsForEveryThreadCountAndOrderOfEntries) {
    TempDir dir;
    copy_into(dir.path() + "/col/a", {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz"});
    copy_into(dir.path() + "/col/b", {"structures/5mdh_A.pdb", "structures/1hpv.pdb", "mmcif/6WQA.cif.gz"});
    // A peptide: the first 20 residues of 1emd_A, with its hetero groups.
    std::string peptide;
    std::istringstream cbs(read_file(data_path("structures/1emd_A.pdb")));
    for (std::string line; std::getline(cbs, line);) {
        const bool atom = line.rfind("ATOM", 0) == 0;
        if ((atom && std::stoi(line.substr(22, 4)) <= 20) || line.rfind("HETATM", 0) == 0) peptide += line + "\n";
    }
    write_file(dir.path() + "/col/b/peptide.pdb", peptide);
    const std::vector<std::string> pockets{"--pockets", "--max-pockets", "4"};
    auto build = [&](std::vector<std::string> args) {
        args.insert(args.end(), pockets.begin(), pockets.end());
        const RunResult r = db(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
    };
    build({"build", "at_once.db", "col", "--threads", "4"});
    build({"build", "in_steps.db", "col/b", "--threads", "1"});
    build({"build", "in_steps.db", "col", "--threads", "1"});
    EXPECT_EQ(dump(dir.path() + "/in_steps.db"), dump(dir.path() + "/at_once.db"));
    const std::string entries = db({"list", "at_once.db", "--entries"}, dir.path()).out;
    EXPECT_NE(entries.find("col/b/peptide.pdb\tok\t"), std::string::npos) << entries;
    EXPECT_NE(entries.find("pockets: No pockets in file \"col/b/peptide.pdb\": it holds 20 protein residues"),
              std::string::npos)
        << entries;

    write_file(dir.path() + "/col/a/1ldn_A.pdb", ldn_without_fbp());
    build({"build", "at_once.db", "col", "--threads", "4"});
    build({"build", "fresh.db", "col"});
    EXPECT_EQ(dump(dir.path() + "/at_once.db"), dump(dir.path() + "/fresh.db"));

    // upgrade computes a pocket's descriptor from its stored site as the build does, and keeps every entry.
    execute_sql(dir.path() + "/at_once.db", "UPDATE sites SET descriptor = NULL WHERE kind = 'pocket'");
    const RunResult upgraded = db({"upgrade", "at_once.db"}, dir.path());
    EXPECT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_EQ(dump(dir.path() + "/at_once.db"), dump(dir.path() + "/fresh.db"));
}

// A build follows the folder: a changed file is read again, a removed one
// dropped, a new one added, an unreadable one recorded and counted; the
// result is the library a fresh build of the folder gives.
TEST(E2eLibrary, RebuildFollowsChangesAndEqualsAFreshBuild) {
    TempDir dir;
    const std::string folder = dir.path() + "/entries";
    copy_into(folder, {"structures/1ldn_A.pdb", "structures/2hhb.pdb", "mmcif/1cbs.cif.gz"});
    const std::string lib = dir.path() + "/sites.db";
    RunResult first = db({"build", lib, folder});
    EXPECT_EQ(first.out, "Site library " + lib + ": 3 entries (3 added, 0 updated, 0 unchanged, 0 removed), 0 "
                         "unreadable, 8 sites.\n");
    fs::remove(folder + "/2hhb.pdb");
    copy_into(folder + "/more", {"mmcif/6WQA.cif.gz"});
    write_file(folder + "/broken.cif.gz", "not gzip");
    write_file(folder + "/more/garbled.cif", "loop_\n_a.b\n'unclosed\n");
    write_file(folder + "/1ldn_A.pdb", ldn_without_fbp());
    RunResult second = db({"build", lib, folder});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "Site library " + lib + ": 5 entries (3 added, 1 updated, 1 unchanged, 1 removed), 2 "
                          "unreadable, 5 sites.\n");
    const std::string entries = db({"list", lib, "--entries"}).out;
    EXPECT_NE(entries.find("broken.cif.gz\tstructure\t0\t\t\t\tCannot read gzip file \"entries/broken.cif.gz\": not "
                           "gzip data.\n"),
              std::string::npos)
        << entries;
    EXPECT_NE(entries.find("entries/more/garbled.cif\tstructure\t0\t\t\t\tCannot read mmCIF file"), std::string::npos);
    const std::string fresh = dir.path() + "/fresh.db";
    ASSERT_EQ(db({"build", fresh, folder}).status, 0);
    std::string a = dump(lib), b = dump(fresh);
    EXPECT_EQ(a, b);
    EXPECT_EQ(db({"build", lib, folder}).out, "Site library " + lib + ": 5 entries (0 added, 0 updated, 5 "
                                              "unchanged, 0 removed), 2 unreadable, 5 sites.\n");
}

// A folder of `count` real entries under distinct names (hard links: the same bytes, other names).
void linked_collection(const std::string& folder, int count) {
    fs::create_directories(folder);
    const std::string sources[] = {data_path("mmcif/1cbs.cif.gz"), data_path("structures/1hpv.pdb"),
                                   data_path("mmcif_converted/5dt0.cif.gz")};
    for (int i = 0; i < count; ++i) {
        const std::string& source = sources[i % 3];
        const std::string name = "e" + std::to_string(1000 + i) + "_" + fs::path(source).filename().string();
        fs::create_hard_link(source, folder + "/" + name);
    }
}

// Starts `kavolta-db build LIB FOLDER` (its log into `log`), sends it `signal` once some entries are committed (a
// reader sees them), and returns its wait status.
int build_until_signalled(const std::string& lib, const std::string& folder, int signal, const std::string& log) {
    const pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null_fd, 1);
        dup2(log_fd, 2);
        execl(KAVOLTA_DB_BINARY, KAVOLTA_DB_BINARY, "build", lib.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        _exit(125);
    }
    std::int64_t seen = 0;
    for (int tries = 0; tries < 3000 && seen == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            seen = kavolta::SiteLibrary::open(lib).counts().entries;
        } catch (const kavolta::Error&) {
        }
    }
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Killed part-way (at any moment: here inside a transaction after the first
// has been committed), the same command run again gives the library of an
// uninterrupted build.
TEST(E2eLibrary, KilledBuildRunAgainEqualsAnUninterruptedBuild) {
    TempDir dir;
    const std::string folder = dir.path() + "/entries";
    linked_collection(folder, 240);
    const std::string whole = dir.path() + "/whole.db";
    ASSERT_EQ(db({"build", whole, folder}).status, 0);

    const std::string lib = dir.path() + "/killed.db";
    const int status = build_until_signalled(lib, folder, SIGKILL, dir.path() + "/log.txt");
    ASSERT_TRUE(WIFSIGNALED(status)) << "the build ended before it was killed";
    const std::int64_t stored = kavolta::SiteLibrary::open(lib).counts().entries;
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 240);
    RunResult resumed = db({"build", lib, folder, "--threads", "2"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find(std::to_string(stored) + " unchanged"), std::string::npos) << resumed.out;
    EXPECT_EQ(dump(lib), dump(whole));
}

// Ctrl-C part-way: the build stores what it read, says how many and that the
// same command resumes it, and ends with status 130; run again, it reads only
// the entries left and gives the library of an uninterrupted build.
TEST(E2eLibrary, InterruptedBuildSaysWhereItStoppedAndResumesThere) {
    TempDir dir;
    const std::string folder = dir.path() + "/entries";
    linked_collection(folder, 240);
    const std::string lib = dir.path() + "/stopped.db", log = dir.path() + "/log.txt";
    const int status = build_until_signalled(lib, folder, SIGINT, log);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::int64_t stored = kavolta::SiteLibrary::open(lib).counts().entries;
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 240);
    EXPECT_EQ(read_file(log), "WARNING:\tStopped on request: " + std::to_string(stored) + " of the 240 entries to read "
                              "are stored in " + lib + ". Run the same command again: the build resumes where it "
                              "stopped.\n");
    RunResult resumed = db({"build", lib, folder});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, "Site library " + lib + ": 240 entries (" + std::to_string(240 - stored) + " added, 0 "
                           "updated, " + std::to_string(stored) + " unchanged, 0 removed), 0 unreadable, " +
                           std::to_string(kavolta::SiteLibrary::open(lib).counts().sites) + " sites.\n");
    const std::string whole = dir.path() + "/whole.db";
    ASSERT_EQ(db({"build", whole, folder}).status, 0);
    EXPECT_EQ(dump(lib), dump(whole));
}

// Entries below the library's folder are stored relative to it: the folder
// moved elsewhere still lists, checks and loads.
TEST(E2eLibrary, MovedLibraryStillListsChecksAndLoads) {
    TempDir dir;
    const std::string folder = dir.path() + "/collection";
    copy_into(folder + "/pdb", {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz"});
    RunResult built = db({"build", "sites.db", "pdb"}, folder);
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string listed = db({"list", "sites.db"}, folder).out;
    EXPECT_NE(listed.find("1cbs:REA:A:200\t27\t22\tligand\tpdb/1cbs.cif.gz\n"), std::string::npos) << listed;
    const std::string moved = dir.path() + "/elsewhere";
    fs::rename(folder, moved);
    EXPECT_EQ(db({"list", moved + "/sites.db"}).out, listed);
    RunResult check = db({"check", moved + "/sites.db"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "Site library " + moved + "/sites.db: 4 sites checked, 0 damaged; 2 entries, 0 changed or "
                         "gone.\n");
    const kavolta::SiteLibrary library = kavolta::SiteLibrary::open(moved + "/sites.db");
    EXPECT_EQ(library.entry_file("pdb/1cbs.cif.gz"), moved + "/pdb/1cbs.cif.gz");
    EXPECT_EQ(library.load("1cbs:REA:A:200").site.residue_count(), 27);
}

// A library of the previous schema (its prepared sites without the hetero
// groups the views show) is refused by readers with the remedy, and a build
// without paths reads its entries again: the library of a fresh build.
TEST(E2eLibrary, AnOlderLibraryIsBroughtUpToDateByABuild) {
    TempDir dir;
    copy_into(dir.path() + "/entries", {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz"});
    ASSERT_EQ(db({"build", "fresh.db", "entries"}, dir.path()).status, 0);
    fs::copy_file(dir.path() + "/fresh.db", dir.path() + "/old.db");
    execute_sql(dir.path() + "/old.db",
            "UPDATE library SET value = '1' WHERE key = 'schema_version'; "
            "UPDATE sites SET prepared = substr(prepared, 1, 4) || x'0100' || substr(prepared, 7)");
    const RunResult refused = db({"list", "old.db"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "ERROR:\tSite library old.db has schema version 1; this program reads version 2 (kavolta-db "
                           "build old.db brings it up to date).\n");
    const RunResult upgraded = db({"build", "old.db"}, dir.path());
    ASSERT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_EQ(upgraded.out, "Site library old.db: 2 entries (0 added, 2 updated, 0 unchanged, 0 removed), 0 "
                            "unreadable, 4 sites.\n");
    EXPECT_EQ(dump(dir.path() + "/old.db"), dump(dir.path() + "/fresh.db"));
    EXPECT_EQ(db({"check", "old.db"}, dir.path()).status, 0);
}

// A library whose sites lack their prefilter descriptor (built before
// descriptors existed) gets them from a build on the same library, from the
// stored sites: no entry is read again, and the descriptors equal a fresh
// build's. Until then the ranking refuses it, naming the site and the remedy.
TEST(E2eLibrary, ABuildAddsMissingDescriptorsFromTheStoredSites) {
    TempDir dir;
    copy_into(dir.path() + "/entries", {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz", "structures/5mdh_A.pdb"});
    ASSERT_EQ(db({"build", "fresh.db", "entries"}, dir.path()).status, 0);
    fs::copy_file(dir.path() + "/fresh.db", dir.path() + "/before.db");
    execute_sql(dir.path() + "/before.db", "UPDATE sites SET descriptor = NULL WHERE site_id != '1cbs:REA:A:200'");
    try {
        (void)kavolta::SiteLibrary::open(dir.path() + "/before.db").descriptors();
        ADD_FAILURE() << "no error";
    } catch (const kavolta::Error& e) {
        EXPECT_EQ(std::string(e.what()), "ERROR:\tSite 1ldn_A:FBP:A:353 of site library " + dir.path() +
                                             "/before.db has no prefilter descriptor: kavolta-db upgrade " + dir.path() +
                                             "/before.db computes the descriptors from the stored sites.\n");
    }
    const RunResult added = db({"build", "before.db"}, dir.path());
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "Site library before.db: 3 entries (0 added, 0 updated, 3 unchanged, 0 removed), 0 "
                         "unreadable, 6 sites.\n");
    EXPECT_EQ(dump(dir.path() + "/before.db"), dump(dir.path() + "/fresh.db"));
    EXPECT_EQ(kavolta::SiteLibrary::open(dir.path() + "/before.db").descriptors().size(), 6u);
}

// check recomputes every site's descriptor, predicted-d1 features and triplet fingerprint: one
// missing is counted with the remedy, one that no longer matches its site
// (still well formed, so a ranking would use it) is named as damaged; both
// exit with 1.
TEST(E2eLibrary, CheckFindsDescriptorsMissingOrNotMatchingTheirSite) {
    TempDir dir;
    copy_into(dir.path() + "/entries", {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz"});
    ASSERT_EQ(db({"build", "sites.db", "entries"}, dir.path()).status, 0);
    const RunResult sound = db({"check", "sites.db"}, dir.path());
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.err, "");

    const struct {
        std::string column, missing, without, damaged;
    } columns[] = {
        {"descriptor", "have no prefilter descriptor", "3 without a prefilter descriptor",
         "The prefilter descriptor of site 1cbs:REA:A:200 in site library swapped.db does not match"},
        {"prediction", "have no predicted-d1 features", "3 without predicted-d1 features",
         "The predicted-d1 features of site 1cbs:REA:A:200 in site library swapped.db do not match"},
        {"triplets", "have no triplet fingerprints", "3 without triplet fingerprints",
         "The triplet fingerprints of site 1cbs:REA:A:200 in site library swapped.db do not match"},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.column);
        fs::copy_file(dir.path() + "/sites.db", dir.path() + "/missing.db", fs::copy_options::overwrite_existing);
        execute_sql(dir.path() + "/missing.db",
                    "UPDATE sites SET " + c.column + " = NULL WHERE site_id != '1cbs:REA:A:200'");
        const RunResult missing = db({"check", "missing.db"}, dir.path());
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "WARNING:\t3 site(s) of site library missing.db " + c.missing +
                                   ": kavolta-db upgrade missing.db computes them from the stored sites.\n");
        EXPECT_EQ(missing.out, "Site library missing.db: 4 sites checked, 0 damaged, " + c.without +
                                   "; 2 entries, 0 changed or gone.\n");

        // Another site's value in place of 1cbs's: well formed, wrong.
        fs::copy_file(dir.path() + "/sites.db", dir.path() + "/swapped.db", fs::copy_options::overwrite_existing);
        execute_sql(dir.path() + "/swapped.db",
                    "UPDATE sites SET " + c.column + " = (SELECT " + c.column +
                        " FROM sites WHERE site_id = '1ldn_A:NAD:A:352') WHERE site_id = '1cbs:REA:A:200'");
        const RunResult swapped = db({"check", "swapped.db"}, dir.path());
        EXPECT_EQ(swapped.status, 1);
        EXPECT_EQ(swapped.err, "ERROR:\t" + c.damaged + " the stored site.\n");
        EXPECT_EQ(swapped.out, "Site library swapped.db: 4 sites checked, 1 damaged; 2 entries, 0 changed or gone.\n");
    }
}

// A library built before the predicted-d1 features (or the triplet
// fingerprints) were stored (no such column): the ranking that reads them
// refuses it, naming the first site and the remedy, before anything is
// written, while the descriptor still ranks it; kavolta-db upgrade computes
// them from the stored sites, and the library then holds and ranks what a
// fresh build does.
TEST(E2eLibrary, AnOldLibraryUpgradedRanksAsAFreshBuildByPredictedD1) {
    TempDir dir;
    copy_into(dir.path() + "/entries", {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz", "structures/5mdh_A.pdb",
                                        "structures/2hhb.pdb", "structures/1emd_A.pdb"});
    copy_into(dir.path() + "/reference", {"structures/1ldn_A.pdb", "sites/1ldn_A_NAD_A352.txt"});
    ASSERT_EQ(db({"build", "fresh.db", "entries"}, dir.path()).status, 0);
    const std::string reference = "reference/1ldn_A.pdb reference/1ldn_A_NAD_A352.txt\n";
    auto rank = [&](const std::string& library, const std::string& table, const std::string& ranking) {
        return run_program({KAVOLTA_BINARY, "--library", library, "--prefilter", "100%", "--prefilter-ranking", ranking,
                            "--prefilter-only", "--table", table},
                           &reference, dir.path());
    };
    const struct {
        std::string column, ranking, missing, computed;
    } columns[] = {
        {"prediction", "predicted", "predicted-d1 features", "11 predicted-d1 features, 0 triplet fingerprints"},
        {"triplets", "triplets", "triplet fingerprint", "0 predicted-d1 features, 11 triplet fingerprints"},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.column);
        fs::copy_file(dir.path() + "/fresh.db", dir.path() + "/old.db", fs::copy_options::overwrite_existing);
        execute_sql(dir.path() + "/old.db", "ALTER TABLE sites DROP COLUMN " + c.column);
        write_file(dir.path() + "/old.tsv", "earlier results\n");
        const RunResult refused = rank("old.db", "old.tsv", c.ranking);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "ERROR:\tSite 1cbs:REA:A:200 of site library old.db has no " + c.missing +
                                   ": kavolta-db upgrade old.db computes them from the stored sites.\n");
        EXPECT_EQ(read_file(dir.path() + "/old.tsv"), "earlier results\n");
        EXPECT_EQ(rank("old.db", "old_descriptor.tsv", "descriptor").status, 0);

        const RunResult upgraded = db({"upgrade", "old.db"}, dir.path());
        ASSERT_EQ(upgraded.status, 0) << upgraded.err;
        EXPECT_EQ(upgraded.out, "Site library old.db is up to date: schema version 2, 5 entries, 11 sites; computed "
                                "from the stored sites: 0 prefilter descriptors, " + c.computed + ".\n");
        EXPECT_EQ(dump(dir.path() + "/old.db"), dump(dir.path() + "/fresh.db"));
        EXPECT_EQ(db({"check", "old.db"}, dir.path()).status, 0);
        ASSERT_EQ(rank("old.db", "old.tsv", c.ranking).status, 0);
        ASSERT_EQ(rank("fresh.db", "fresh.tsv", c.ranking).status, 0);
        EXPECT_EQ(read_file(dir.path() + "/old.tsv"), read_file(dir.path() + "/fresh.tsv"));
        EXPECT_NE(read_file(dir.path() + "/fresh.tsv"), read_file(dir.path() + "/old_descriptor.tsv"));
    }
}

// Two files share an entry name and the file that owns it changes (one
// earlier by path comes: another folder, or another format of the entry;
// then it goes again): every build succeeds and gives the library a fresh
// build of the same files gives; with pockets too, whose ids pass from one
// owner to the other as its ligand sites' do.
TEST(E2eLibrary, EveryBuildSucceedsWhenTheOwnerOfASharedEntryNameChanges) {
    const struct {
        std::string first, first_file, second, second_file;
    } cases[] = {
        {"b/1ldn_A.pdb", "structures/1ldn_A.pdb", "a/1ldn_A.pdb", "structures/1ldn_A.pdb"},
        {"x/1ldn_A.pdb", "structures/1ldn_A.pdb", "x/1ldn_A.cif.gz", "mmcif_converted/1ldn_A.cif.gz"},
    };
    const struct {
        std::vector<std::string> options;
        std::string sites;  // of 1ldn_A
    } settings[] = {{{}, "3 sites"}, {{"--pockets", "--max-pockets", "2"}, "5 sites"}};
    for (const auto& setting : settings) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.second + " " + setting.sites);
            TempDir dir;
            auto build = [&](const std::string& lib) {
                std::vector<std::string> args{"build", lib, "col"};
                args.insert(args.end(), setting.options.begin(), setting.options.end());
                return db(args, dir.path());
            };
            copy_as(c.first_file, dir.path() + "/col/" + c.first);
            ASSERT_EQ(build("lib.db").status, 0);
            copy_as(c.second_file, dir.path() + "/col/" + c.second);
            const RunResult taken = build("lib.db");
            ASSERT_EQ(taken.status, 0) << taken.err;
            EXPECT_EQ(taken.out, "Site library lib.db: 2 entries (1 added, 1 updated, 0 unchanged, 0 removed), 0 "
                                 "unreadable, " + setting.sites + ".\n");
            EXPECT_NE(db({"list", "lib.db", "--entries"}, dir.path())
                          .out.find("col/" + c.first + "\tduplicate\t0\t\t\t\tentry name 1ldn_A is taken by col/" +
                                    c.second + "\n"),
                      std::string::npos);
            ASSERT_EQ(build("fresh.db").status, 0);
            EXPECT_EQ(dump(dir.path() + "/lib.db"), dump(dir.path() + "/fresh.db"));

            fs::remove(dir.path() + "/col/" + c.second);
            const RunResult given_back = build("lib.db");
            ASSERT_EQ(given_back.status, 0) << given_back.err;
            EXPECT_EQ(given_back.out, "Site library lib.db: 1 entries (0 added, 1 updated, 0 unchanged, 1 removed), 0 "
                                      "unreadable, " + setting.sites + ".\n");
            fs::remove(dir.path() + "/fresh.db");
            ASSERT_EQ(build("fresh.db").status, 0);
            EXPECT_EQ(dump(dir.path() + "/lib.db"), dump(dir.path() + "/fresh.db"));
        }
    }
}

// Only a build from paths removes entries, and only those whose file is gone
// from under the paths given; upgrade, on a library moved away from its
// entries, computes what the stored sites give and removes nothing; so does
// a build without paths. Each says what it did.
TEST(E2eLibrary, OnlyABuildFromPathsRemovesEntriesAndOnlyUnderThem) {
    TempDir dir;
    copy_into(dir.path() + "/one", {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz"});
    copy_into(dir.path() + "/two", {"structures/5mdh_A.pdb"});
    ASSERT_EQ(db({"build", "sites.db", "one", "two"}, dir.path()).status, 0);

    // Moved away from its entries, its sites without descriptors, predicted-d1 features and triplet fingerprints.
    fs::create_directories(dir.path() + "/away");
    fs::copy_file(dir.path() + "/sites.db", dir.path() + "/away/lone.db");
    execute_sql(dir.path() + "/away/lone.db", "UPDATE sites SET descriptor = NULL, prediction = NULL, triplets = NULL");
    const std::string away = dir.path() + "/away";
    const RunResult upgraded = db({"upgrade", "lone.db"}, away);
    ASSERT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_EQ(upgraded.out, "Site library lone.db is up to date: schema version 2, 3 entries, 6 sites; computed from "
                            "the stored sites: 6 prefilter descriptors, 6 predicted-d1 features, 6 triplet fingerprints.\n");
    EXPECT_EQ(dump(away + "/lone.db"), dump(dir.path() + "/sites.db"));
    EXPECT_EQ(db({"upgrade", "lone.db"}, away).out,
              "Site library lone.db is up to date: schema version 2, 3 entries, 6 sites; computed from the stored "
              "sites: 0 prefilter descriptors, 0 predicted-d1 features, 0 triplet fingerprints.\n");
    const RunResult pathless = db({"build", "lone.db"}, away);
    ASSERT_EQ(pathless.status, 0) << pathless.err;
    EXPECT_EQ(pathless.out, "Site library lone.db: 3 entries (0 added, 0 updated, 0 unchanged, 0 removed), 0 "
                            "unreadable, 6 sites; 3 kept whose file is gone (a build from the paths that held them "
                            "removes them).\n");
    EXPECT_EQ(dump(away + "/lone.db"), dump(dir.path() + "/sites.db"));

    // check names the command that removes a gone entry.
    const RunResult checked = db({"check", "lone.db"}, away);
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find("WARNING:\tEntry two/5mdh_A.pdb is gone since the build (kavolta-db build lone.db . "
                               "removes it).\n"),
              std::string::npos)
        << checked.err;

    // An entry of each folder gone: a build from one folder removes its own only.
    fs::remove(dir.path() + "/one/1cbs.cif.gz");
    fs::remove(dir.path() + "/two/5mdh_A.pdb");
    EXPECT_EQ(db({"build", "sites.db", "one"}, dir.path()).out,
              "Site library sites.db: 2 entries (0 added, 0 updated, 1 unchanged, 1 removed), 0 unreadable, 5 sites; "
              "1 kept whose file is gone (a build from the paths that held them removes them).\n");
    EXPECT_EQ(db({"build", "sites.db", "two"}, dir.path()).out,
              "Site library sites.db: 1 entries (0 added, 0 updated, 1 unchanged, 1 removed), 0 unreadable, 3 sites.\n");

    // A library of the previous schema needs its entries: upgrade refuses it, untouched, naming the build.
    fs::copy_file(away + "/lone.db", away + "/old.db");
    execute_sql(away + "/old.db", "UPDATE library SET value = '1' WHERE key = 'schema_version'");
    const std::string before = read_file(away + "/old.db");
    const RunResult old = db({"upgrade", "old.db"}, away);
    EXPECT_EQ(old.status, 1);
    EXPECT_EQ(old.err, "ERROR:\tSite library old.db has schema version 1, whose sites lack what version 2 stores: they "
                       "are made again from their entry files by kavolta-db build old.db (which reads the stored "
                       "entries again and removes none); nothing was written.\n");
    EXPECT_EQ(read_file(away + "/old.db"), before);
}

// What a folder of a real collection holds besides plain entries: a junk file
// named .pdb is an unreadable entry (counted and named), upper-case suffixes
// are entries, other files are counted as skipped, and an mmCIF entry whose
// entities call its protein residues non-polymer (as gemmi's converter does
// for a chain that starts with an ACE cap) still gives its protein sites.
TEST(E2eLibrary, OddFilesOfACollectionAreTakenOrCountedNeverPassedOverSilently) {
    TempDir dir;
    const std::string col = dir.path() + "/col";
    fs::create_directories(col);
    write_file(col + "/junk.pdb", "REMARK   1 nothing but words\n");
    write_file(col + "/1LDN.PDB.GZ", gzip(read_file(data_path("structures/1ldn_A.pdb"))));
    write_file(col + "/notes.txt", "entries of the collection\n");
    std::string cif = kavolta::inflate_gzip_file(data_path("mmcif_converted/1ldn_A.cif.gz"));
    const std::size_t polymer = cif.find("\nA polymer\n");
    ASSERT_NE(polymer, std::string::npos);
    cif.replace(polymer, 11, "\nA non-polymer\n");
    write_file(col + "/capped.cif", cif);

    const RunResult built = db({"build", "sites.db", "col"}, dir.path());
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "Site library sites.db: 3 entries (3 added, 0 updated, 0 unchanged, 0 removed), 1 "
                         "unreadable, 6 sites; 1 file(s) of the folders skipped, without a structure suffix.\n");
    const std::string entries = db({"list", "sites.db", "--entries"}, dir.path()).out;
    EXPECT_NE(entries.find("col/junk.pdb\tstructure\t0\t\t\t\tFile col/junk.pdb holds no ATOM or HETATM records: it "
                           "is not a structure.\n"),
              std::string::npos)
        << entries;
    for (const char* site : {"NAD:A:352", "FBP:A:353", "OXM:A:351"}) {
        SCOPED_TRACE(site);
        const std::string from_pdb = residue_lines(db({"site", "sites.db", std::string("1LDN:") + site}, dir.path()).out);
        EXPECT_NE(from_pdb, "");
        EXPECT_EQ(residue_lines(db({"site", "sites.db", std::string("capped:") + site}, dir.path()).out), from_pdb);
        EXPECT_EQ(residue_lines(run_kavolta_site({"structures/1ldn_A.pdb", "--ligand", site}).out), from_pdb);
    }
}

// An entry whose hetero groups make no ligand site says why in its message (what its groups are taken for); an
// entry without hetero groups has no message, as an apo structure needs none.
TEST(E2eLibrary, AnEntryWhoseGroupsMakeNoSiteSaysWhy) {
    TempDir dir;
    const std::string col = dir.path() + "/col";
    fs::create_directories(col);
    std::istringstream pdb(read_file(data_path("structures/1o6z_A.pdb")));
    std::string ions_only;
    for (std::string line; std::getline(pdb, line);)
        if (line.rfind("HETATM", 0) != 0 || line.substr(17, 3) != "NAD") ions_only += line + "\n";
    write_file(col + "/1o6z_ions.pdb", ions_only);
    fs::copy_file(data_path("mmcif/2BEG.cif.gz"), col + "/2BEG.cif.gz");
    ASSERT_EQ(db({"build", "sites.db", "col", "--quiet"}, dir.path()).status, 0);
    const std::string entries = db({"list", "sites.db", "--entries"}, dir.path()).out;
    EXPECT_NE(entries.find("col/1o6z_ions.pdb\tok\t0\t\t\t\tno ligand site: none of its hetero groups makes one by "
                           "the library's rules (ion below 6 heavy atoms: 2; kavolta-site FILE lists them)\n"),
              std::string::npos)
        << entries;
    EXPECT_NE(entries.find("col/2BEG.cif.gz\tok\t0\t2BEG\t\tSOLUTION NMR\t\n"), std::string::npos) << entries;
}

// Two builds of one new library at once both succeed, and between them count
// every entry added once: the library is the one a single build makes.
TEST(E2eLibrary, TwoBuildsAtOnceBothSucceedAndCountEachEntryOnce) {
    TempDir dir;
    const std::string folder = dir.path() + "/entries";
    fs::create_directories(folder);
    const std::string sources[] = {data_path("mmcif/1cbs.cif.gz"), data_path("structures/1ldn_A.pdb")};
    for (int i = 0; i < 16; ++i)
        fs::create_hard_link(sources[i % 2], folder + "/e" + std::to_string(10 + i) + "_" +
                                                 fs::path(sources[i % 2]).filename().string());
    ASSERT_EQ(db({"build", "single.db", "entries"}, dir.path()).status, 0);
    StartedProgram first({KAVOLTA_DB_BINARY, "build", "both.db", "entries"}, dir.path());
    StartedProgram second({KAVOLTA_DB_BINARY, "build", "both.db", "entries"}, dir.path());
    const RunResult one = first.finish(), two = second.finish();
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    auto added = [](const std::string& out) {
        const std::size_t open = out.find('(');
        return open == std::string::npos ? -1 : std::stoi(out.substr(open + 1));
    };
    EXPECT_EQ(added(one.out) + added(two.out), 16) << one.out << two.out;
    EXPECT_EQ(dump(dir.path() + "/both.db"), dump(dir.path() + "/single.db"));
}

// A screen reads one snapshot of the library: a build that adds an entry and
// changes another while a screen is inside its snapshot succeeds, and the
// screen writes what a screen of the library before the build writes.
TEST(E2eLibrary, AScreenReadsOneSnapshotWhileABuildChangesTheLibrary) {
    TempDir dir;
    copy_into(dir.path() + "/col", {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz", "structures/5dt0.pdb"});
    copy_into(dir.path() + "/reference", {"structures/1ldn_A.pdb", "sites/1ldn_A_NAD_A352.txt"});
    ASSERT_EQ(db({"build", "sites.db", "col"}, dir.path()).status, 0);
    const std::string reference = "reference/1ldn_A.pdb reference/1ldn_A_NAD_A352.txt\n";
    auto screen = [&](const std::string& table) {
        return std::vector<std::string>{KAVOLTA_BINARY, "--library", "sites.db", "--prefilter", "3", "-p", "0", "-q",
                                        "0", "--table", table};
    };
    const RunResult before = run_program(screen("before.tsv"), &reference, dir.path());
    ASSERT_EQ(before.status, 0) << before.err;

    // The screen waits for the rest of its input list, its library open.
    StartedProgram during(screen("during.tsv"), dir.path());
    during.write(reference);
    bool inside = false;
    for (int tries = 0; tries < 2000 && !inside; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        inside = in_sqlite_read_transaction(during.pid(), dir.path() + "/sites.db-shm");
    }
    ASSERT_TRUE(inside) << "the screen never began its read of the library";
    copy_into(dir.path() + "/col", {"structures/5mdh_A.pdb"});
    write_file(dir.path() + "/col/1ldn_A.pdb", ldn_without_fbp());
    const RunResult build = db({"build", "sites.db", "col"}, dir.path());
    EXPECT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.out, "Site library sites.db: 4 entries (1 added, 1 updated, 2 unchanged, 0 removed), 0 unreadable, "
                         "7 sites.\n");
    const RunResult screened = during.finish();
    ASSERT_EQ(screened.status, 0) << screened.err;
    EXPECT_EQ(read_file(dir.path() + "/during.tsv"), read_file(dir.path() + "/before.tsv"));
    // A screen begun after the build sees it.
    ASSERT_EQ(run_program(screen("after.tsv"), &reference, dir.path()).status, 0);
    EXPECT_NE(read_file(dir.path() + "/after.tsv"), read_file(dir.path() + "/before.tsv"));
}

// Bad libraries and commands: an error naming the library (or site), a
// non-zero status, and a library that a refused build leaves as it was.
TEST(E2eLibrary, BadLibrariesAndCommandsAreRefusedNamingThem) {
    TempDir dir;
    const std::string folder = dir.path() + "/entries";
    copy_into(folder, {"mmcif/1cbs.cif.gz"});
    const std::string lib = dir.path() + "/sites.db";
    ASSERT_EQ(db({"build", lib, folder}).status, 0);
    const std::string pocket_lib = dir.path() + "/pockets.db";
    ASSERT_EQ(db({"build", pocket_lib, folder, "--pockets", "--max-pockets", "2"}).status, 0);
    const std::string text = dir.write("notes.db", "not a library, only text that is long enough to be a header and "
                                                   "then some more words\n");
    const std::string other = dir.path() + "/other.db";
    execute_sql(other, "CREATE TABLE t(x)");
    const std::string old = dir.path() + "/old.db";
    fs::copy_file(lib, old);
    execute_sql(old, "UPDATE library SET value = '0' WHERE key = 'schema_version'");
    const std::string cut = dir.path() + "/cut.db";
    write_file(cut, read_file(lib).substr(0, 4096 * 2));
    const std::string damaged = dir.path() + "/damaged.db";
    fs::copy_file(lib, damaged);
    execute_sql(damaged, "UPDATE sites SET prepared = substr(prepared, 1, 40) || x'00' || substr(prepared, 42)");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"info", text}, 1, "ERROR:\tSite library " + text + " is not a site library (not an SQLite database, or a "
                                                             "damaged one).\n"},
        {{"list", other}, 1, "ERROR:\tSite library " + other + " is not a site library (kavolta-db build makes one).\n"},
        {{"site", old, "1cbs:REA:A:200"},
         1,
         "ERROR:\tSite library " + old + " has schema version 0; this program reads version 2 (build the library again "
                                         "with this kavolta-db).\n"},
        {{"info", cut}, 1, "ERROR:\tSite library " + cut + " is cut short: 8192 bytes of "},
        {{"check", damaged},
         1,
         "ERROR:\tDamaged prepared site 1cbs:REA:A:200 of site library " + damaged +
             ": its checksum does not match.\n"},
        {{"info", dir.path() + "/none.db"}, 1, "ERROR:\tCannot open site library " + dir.path() + "/none.db: no such file\n"},
        {{"site", lib, "1cbs:NAD:A:1"}, 1, "ERROR:\tNo site 1cbs:NAD:A:1 in site library " + lib + ".\n"},
        {{"site", lib, "1cbs"}, 2, "ERROR:\tBad site id \"1cbs\": give ENTRY:LIGAND:CHAIN:NUMBER"},
        {{"build", text, folder}, 1, "ERROR:\tSite library " + text + " is not a site library (not an SQLite "
                                                                      "database, or a damaged one); nothing was written.\n"},
        {{"build", lib, dir.path() + "/missing"}, 1, "ERROR:\tNo such file or folder " + dir.path() +
                                                         "/missing; nothing was written.\n"},
        {{"build", lib, folder, "--cutoff", "5"},
         2,
         "ERROR:\tSite library " + lib + " was built with --cutoff 6.5 --min-heavy-atoms 6; build it with the same "
                                         "settings, or build a new library for --cutoff 5 --min-heavy-atoms 6.\n"},
        {{"build", lib, folder, "--pockets"},
         2,
         "ERROR:\tSite library " + lib + " was built with --cutoff 6.5 --min-heavy-atoms 6; build it with the same "
                                         "settings, or build a new library for --cutoff 6.5 --min-heavy-atoms 6 "
                                         "--pockets.\n"},
        {{"build", pocket_lib, folder},
         2,
         "ERROR:\tSite library " + pocket_lib + " was built with --cutoff 6.5 --min-heavy-atoms 6 --pockets "
                                                "--max-pockets 2; build it with the same settings, or build a new "
                                                "library for --cutoff 6.5 --min-heavy-atoms 6.\n"},
        {{"build", pocket_lib, folder, "--pockets"}, 2, "ERROR:\tSite library " + pocket_lib + " was built with "},
        {{"build", lib, folder, "--max-pockets", "2"}, 2, "ERROR:\t--max-pockets goes with --pockets."},
        {{"build", lib, folder, "--pockets", "--max-pockets", "0"},
         2,
         "ERROR:\t--max-pockets takes a whole number from 1 to 100000: \"0\" is not one."},
        {{"list", lib, "--pockets"}, 2, "ERROR:\t--pockets does not go with list."},
        {{"list", lib, "--ligand", "POCKET"},
         0,
         "WARNING:\t--ligand POCKET: no site of site library " + lib + " has the ligand POCKET (it was built without "
                                                                       "--pockets: kavolta-db build --pockets makes a "
                                                                       "library with pockets).\n"},
        {{"site", pocket_lib, "1cbs:POCKET:3"},
         1,
         "ERROR:\tNo site 1cbs:POCKET:3 in site library " + pocket_lib + ".\n"},
        {{"site", pocket_lib, "1cbs:POCKET:01"}, 2, "ERROR:\tBad site id \"1cbs:POCKET:01\": give "
                                                    "ENTRY:LIGAND:CHAIN:NUMBER, for example 1abc:NAD:A:352, or "
                                                    "ENTRY:POCKET:N for a pocket"},
        {{"build", lib, folder, "--threads", "2x"}, 2, "ERROR:\t--threads takes a whole number from 0 to 256: \"2x\" is not one."},
        {{"build", lib, folder, "--min-heavy-atoms", "0"},
         2,
         "ERROR:\t--min-heavy-atoms takes a whole number from 1 to 100000: \"0\" is not one."},
        {{"build", lib, folder, "--quiet=1"}, 2, "ERROR:\tUnknown option \"--quiet=1\"."},
        {{"build"}, 2, "ERROR:\tbuild needs a library, and the files or folders to read into it."},
        {{"list", lib, "--cutoff", "5"}, 2, "ERROR:\t--cutoff does not go with list."},
        {{"build", lib, folder, "--cutoff", "1e30"},
         2,
         "ERROR:\tBad cutoff \"1e30\": give a distance in angstrom greater than 0 and at most 20.\n"},
        {{"upgrade", text}, 1, "ERROR:\tSite library " + text + " is not a site library (not an SQLite database, or a "
                                                                "damaged one).\n"},
        {{"upgrade", lib, folder}, 2, "ERROR:\tupgrade needs a library, and only that."},
        {{"upgrade", lib, "--threads", "2"}, 2, "ERROR:\t--threads does not go with upgrade."},
        {{"frobnicate", lib}, 2, "ERROR:\tUnknown command \"frobnicate\"."},
    };
    const std::string before = read_file(lib);
    const std::string pockets_before = read_file(pocket_lib);
    const std::string text_before = read_file(text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.err);
        RunResult r = db(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    }
    EXPECT_EQ(read_file(lib), before);
    EXPECT_EQ(read_file(pocket_lib), pockets_before);
    EXPECT_EQ(read_file(text), text_before);
}

}  // namespace
