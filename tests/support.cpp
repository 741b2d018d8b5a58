#include "support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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

RunResult run_program(const std::vector<std::string>& command, const std::string* input, const std::string& cwd) {
    TempDir io;
    const std::string in_path = io.path() + "/stdin";
    const std::string out_path = io.path() + "/stdout";
    const std::string err_path = io.path() + "/stderr";
    if (input) write_file(in_path, *input);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in_fd = open(input ? in_path.c_str() : "/dev/null", O_RDONLY);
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
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

}  // namespace kavolta::test
