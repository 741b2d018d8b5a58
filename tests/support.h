// Helpers shared by the tests: temporary directories, files, and running the
// real kavolta binary.
#pragma once

#include <string>
#include <vector>

namespace kavolta::test {

// A fresh directory under the system temp directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes `content` to path()/name and returns the full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
// Runs SQL statements on an SQLite file (a site library a test damages or ages).
void execute_sql(const std::string& database, const std::string& sql);

// The gzip form of `text` (one member).
std::string gzip(const std::string& text);

// The lines of a residue list or input list that are not '#' comment lines.
std::string residue_lines(const std::string& list);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// `a` followed by `b`: a command line and more of its words.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b);

// Path of a file under tests/data.
std::string data_path(const std::string& relative);

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the kavolta binary with `args`, feeding `input` on standard input
// (no standard input at all when `input` is null), in working directory `cwd`
// (tests/data when empty).
RunResult run_kavolta(const std::vector<std::string>& args, const std::string* input = nullptr,
                      const std::string& cwd = "");
// The same for any program (`command` holds the program's path, then its arguments).
RunResult run_program(const std::vector<std::string>& command, const std::string* input = nullptr,
                      const std::string& cwd = "");
// The same for the kavolta-site binary (no standard input).
RunResult run_kavolta_site(const std::vector<std::string>& args, const std::string& cwd = "");
// A program started with its standard input a pipe that the test writes and
// closes when it chooses: a program kept waiting in the middle of its work.
class StartedProgram {
public:
    explicit StartedProgram(const std::vector<std::string>& command, const std::string& cwd = "");
    ~StartedProgram();  // kills a program not finished
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    int pid() const { return pid_; }
    void write(const std::string& text);  // to its standard input
    RunResult finish();                   // closes its standard input and waits for it to end

private:
    TempDir io_;
    int pid_ = -1;
    int input_ = -1;
};

// Whether process `pid` holds a read lock on a reader's slot of the shared
// memory file `shm` of an SQLite database in write-ahead-log mode: the
// process is inside a read transaction (its snapshot is fixed).
bool in_sqlite_read_transaction(int pid, const std::string& shm);

// The same for a program and its arguments.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string* input,
                      const std::string& cwd);

}  // namespace kavolta::test
