#include "screen/output_file.h"

#include <filesystem>

#include "core/error.h"
#include "core/text.h"

namespace kavolta {

std::unique_ptr<std::ofstream> open_output(const std::string& path, const char* option, bool append) {
    auto out = std::make_unique<std::ofstream>();
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec))
        out->open(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out->is_open())
        throw Error(format("ERROR:\tCannot open %s for writing (--%s).\n", path.c_str(), option), ErrorKind::Output);
    return out;
}

}  // namespace kavolta
