// Helpers of the library end-to-end tests: the bundled entries copied into a folder, and counting in a text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support.h"

namespace kavolta::test {

// Copies the bundled entries (tests/data/structures and tests/data/mmcif) into `folder`, under the same names.
inline void copy_bundled_entries(const std::string& folder) {
    for (const char* bundled : {"structures", "mmcif"}) {
        std::filesystem::create_directories(folder + "/" + bundled);
        for (const auto& f : std::filesystem::directory_iterator(data_path(bundled)))
            std::filesystem::copy_file(f.path(), folder + "/" + bundled + "/" + f.path().filename().string());
    }
}

// How many times `what` occurs in `text` (overlapping ones included).
inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace kavolta::test
