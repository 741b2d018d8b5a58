#include "structure/structure_text.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <gemmi/gz.hpp>

#include "core/text.h"
#include "structure/reader_support.h"

namespace kavolta {

bool is_gzip_name(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == ".gz"; }

namespace {

Error gzip_error(const std::string& path, const std::string& problem) {
    return Error(format("ERROR:\tCannot read gzip file \"%s\": %s.\n", path.c_str(), problem.c_str()),
                 ErrorKind::Structure);
}

std::string too_large(std::size_t cap) {
    return format("it inflates to more than %zu bytes, the most a structure file may hold", cap);
}

}  // namespace

std::string inflate_gzip_file(const std::string& path, std::size_t cap) {
    std::uint64_t last_member = 0;
    {
        // gemmi's reader passes data that is not gzip through unchanged: the magic number is checked first.
        std::ifstream in = reader_support::open_for_reading(path);
        char magic[2] = {};
        if (!in.read(magic, 2) || static_cast<unsigned char>(magic[0]) != 0x1f ||
            static_cast<unsigned char>(magic[1]) != 0x8b)
            throw gzip_error(path, "not gzip data");
        unsigned char size[4] = {};
        if (in.seekg(-4, std::ios::end) && in.read(reinterpret_cast<char*>(size), 4))
            last_member = size[0] | size[1] << 8 | size[2] << 16 | std::uint64_t{size[3]} << 24;
    }
    // The last member's trailer gives its inflated size (modulo 2^32). When it
    // says the cap is passed, the data is inflated without being kept, only
    // counted, up to the cap: memory stays small whatever the file. (A file
    // cut short has no trailer: its inflating tells so.)
    auto inflate = [&](bool keep) {
        std::string out;
        std::size_t inflated = 0;
        try {
            gemmi::MaybeGzipped input(path);
            gzFile file = input.get_uncompressing_stream().f;
            char chunk[1 << 16];
            for (;;) {
                const int got = gzread(file, chunk, sizeof chunk);
                if (got <= 0) break;
                inflated += static_cast<std::size_t>(got);
                if (inflated > cap) throw gzip_error(path, too_large(cap));
                if (keep) out.append(chunk, static_cast<std::size_t>(got));
            }
            int status = Z_OK;
            gzerror(file, &status);
            if (status == Z_BUF_ERROR) throw gzip_error(path, "the file is cut short");
            if (status != Z_OK) throw gzip_error(path, "damaged data");
        } catch (const Error&) {
            throw;
        } catch (const std::exception&) {
            throw gzip_error(path, "the file cannot be read");
        }
        return out;
    };
    if (last_member > cap) inflate(false);  // refuses, unless the trailer lied and the data is sound
    return inflate(true);
}

std::string read_structure_text(const std::string& path, std::size_t cap) {
    if (is_gzip_name(path)) return inflate_gzip_file(path, cap);
    std::ifstream in = reader_support::open_for_reading(path);
    std::string text;
    // Read in pieces, so that a file beyond the cap (or a device without end) is refused without reading it all.
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (text.size() + got > cap)
            throw Error(format("ERROR:\tCannot read file \"%s\": it holds more than %zu bytes, the most a structure "
                               "file may hold.\n",
                               path.c_str(), cap),
                        ErrorKind::Structure);
        text.append(chunk, got);
    }
    if (in.bad()) throw Error(format("ERROR:\tCannot open file %s for reading\n", path.c_str()), ErrorKind::Structure);
    return text;
}

}  // namespace kavolta
