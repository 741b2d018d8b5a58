#include "screen/output_files.h"

#include <filesystem>

#include "core/error.h"
#include "core/text.h"

namespace kavolta {

namespace {

// Whether two paths name one regular file (or would, once created).
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ea, eb;
    const bool a_exists = fs::exists(a, ea), b_exists = fs::exists(b, eb);
    if ((a_exists && !fs::is_regular_file(a, ea)) || (b_exists && !fs::is_regular_file(b, eb))) return false;
    if (a_exists && b_exists) return fs::equivalent(a, b, ea) && !ea;
    const fs::path x = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path y = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && x == y;
}

}  // namespace

void check_distinct_files(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedFile& out = outputs[i];
        if (out.path.empty()) continue;
        for (std::size_t k = i + 1; k < outputs.size(); ++k)
            if (!outputs[k].path.empty() && same_file(out.path, outputs[k].path))
                throw Error(
                    format("ERROR:\t%s %s and %s %s name the same file: give each output a file of its own.\n",
                           out.option.c_str(), out.path.c_str(), outputs[k].option.c_str(), outputs[k].path.c_str()),
                    ErrorKind::Usage);
        for (const NamedFile& in : inputs)
            if (!in.path.empty() && same_file(out.path, in.path))
                throw Error(format("ERROR:\t%s %s names a file that the command reads (%s %s): the output would "
                                   "overwrite it.\n",
                                   out.option.c_str(), out.path.c_str(), in.option.c_str(), in.path.c_str()),
                            ErrorKind::Usage);
    }
}

std::ostream& OutputFiles::add(const std::string& path, const char* option, bool keep) {
    File& f = files_.emplace_back();
    f.path = path;
    f.option = option;
    f.keep = keep;
    return f.stream;
}

void OutputFiles::open() {
    for (File& f : files_) {
        std::error_code ec;
        const bool existed = std::filesystem::exists(f.path, ec);
        // Appending never changes a file: a later failure leaves it as it was.
        if (!std::filesystem::is_directory(f.path, ec)) f.stream.open(f.path, std::ios::binary | std::ios::app);
        f.created = !existed && f.stream.is_open();
        if (!f.stream.is_open()) {
            for (File& g : files_) g.stream.close();
            remove_created_empty();
            throw Error(format("ERROR:\tCannot open %s for writing (--%s).\n", f.path.c_str(), f.option.c_str()),
                        ErrorKind::Output);
        }
    }
    // Every file is open: the ones not kept start empty (appended to, they are written from their start).
    for (File& f : files_) {
        std::error_code ec;
        if (!f.keep && !f.created && std::filesystem::is_regular_file(f.path, ec))
            std::filesystem::resize_file(f.path, 0, ec);
        if (ec)
            throw Error(format("ERROR:\tCannot empty %s to write it (--%s).\n", f.path.c_str(), f.option.c_str()),
                        ErrorKind::Output);
    }
}

void OutputFiles::remove_created_empty() {
    for (File& f : files_) {
        if (!f.created) continue;
        std::error_code ec;
        if (std::filesystem::file_size(f.path, ec) == 0 && !ec) std::filesystem::remove(f.path, ec);
        f.created = false;
    }
}

OutputFiles::~OutputFiles() {
    for (File& f : files_) f.stream.close();
    if (!committed_) remove_created_empty();
}

}  // namespace kavolta
