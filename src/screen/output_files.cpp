#include "screen/output_files.h"

#include <filesystem>

#include "core/error.h"
#include "core/text.h"

namespace kavolta {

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
