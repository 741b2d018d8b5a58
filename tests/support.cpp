#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavolta::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "kavolta_test_XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string full = path_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    write_file(full, content);
    return full;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void execute_sql(const std::string& database, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(handle);
}

std::string residue_lines(const std::string& list) {
    std::istringstream in(list);
    std::string out, line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out += line + "\n";
    return out;
}

std::string data_path(const std::string& relative) { return std::string(KAVOLTA_TEST_DATA) + "/" + relative; }

RunResult run_kavolta(const std::vector<std::string>& args, const std::string* input, const std::string& cwd) {
    std::vector<std::string> command{KAVOLTA_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command, input, cwd);
}

RunResult run_kavolta_site(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> command{KAVOLTA_SITE_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command, nullptr, cwd);
}

std::string gzip(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string* input,
                      const std::string& cwd) {
    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command, input, cwd);
}

namespace {

// Forks and runs `command` in `cwd` (tests/data when empty) with standard
// input `in_fd` (or the file `in_path`), output and errors to io/stdout and
// io/stderr. Returns the child's id.
pid_t start_program(const std::vector<std::string>& command, const std::string& in_path, int in_fd,
                    const std::string& io, const std::string& cwd) {
    const std::string out_path = io + "/stdout";
    const std::string err_path = io + "/stderr";
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (in_fd < 0) in_fd = open(in_path.c_str(), O_RDONLY);
        int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        const std::string dir = cwd.empty() ? std::string(KAVOLTA_TEST_DATA) : cwd;
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        std::vector<std::string> copies(command);
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(copies.front().c_str(), argv.data());
        _exit(125);
    }
    return pid;
}

RunResult wait_for(pid_t pid, const std::string& io) {
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(io + "/stdout");
    r.err = read_file(io + "/stderr");
    return r;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& command, const std::string* input, const std::string& cwd) {
    TempDir io;
    const std::string in_path = io.path() + "/stdin";
    if (input) write_file(in_path, *input);
    return wait_for(start_program(command, input ? in_path : "/dev/null", -1, io.path(), cwd), io.path());
}

StartedProgram::StartedProgram(const std::vector<std::string>& command, const std::string& cwd) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    pid_ = start_program(command, "", fds[0], io_.path(), cwd);
    close(fds[0]);
    input_ = fds[1];
}

StartedProgram::~StartedProgram() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void StartedProgram::write(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write to the program's standard input");
        done += static_cast<std::size_t>(n);
    }
}

RunResult StartedProgram::finish() {
    close(input_);
    input_ = -1;
    RunResult r = wait_for(pid_, io_.path());
    pid_ = -1;
    return r;
}

bool in_sqlite_read_transaction(int pid, const std::string& shm) {
    struct stat st {};
    if (stat(shm.c_str(), &st) != 0) return false;
    // The reader slots of the shared memory file's locks: bytes 123 to 127
    // (SQLite's documented WAL-index lock offsets, from 120: write, checkpoint,
    // recover, then the five read marks).
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, device;
        long long owner = 0, start = 0;
        std::string end;
        if (!(fields >> number >> kind >> advisory >> mode >> owner >> device >> start >> end)) continue;
        const std::size_t colon = device.rfind(':');
        if (kind != "POSIX" || owner != pid || colon == std::string::npos) continue;
        if (std::stoull(device.substr(colon + 1)) == static_cast<unsigned long long>(st.st_ino) && start >= 123 &&
            start <= 127)
            return true;
    }
    return false;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace kavolta::test
