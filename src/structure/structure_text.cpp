#include "structure/structure_text.h"

#include <zlib.h>

#include <fstream>
#include <iterator>

#include "core/text.h"
#include "structure/reader_support.h"

namespace kavolta {

bool is_gzip_name(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == ".gz"; }

namespace {

Error gzip_error(const std::string& path, const char* problem) {
    return Error(format("ERROR:\tCannot read gzip file \"%s\": %s.\n", path.c_str(), problem), ErrorKind::Structure);
}

}  // namespace

std::string inflate_gzip(std::string_view data, const std::string& path, std::size_t cap) {
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x1f || static_cast<unsigned char>(data[1]) != 0x8b)
        throw gzip_error(path, "not gzip data");
    std::string out;
    z_stream z{};
    // 16 + MAX_WBITS: gzip wrapper only.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw gzip_error(path, "cannot start inflating");
    const unsigned char* next = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    char chunk[1 << 16];
    int status = Z_OK;
    try {
        while (true) {
            const uInt take = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
            z.next_in = const_cast<unsigned char*>(next);
            z.avail_in = take;
            do {
                z.next_out = reinterpret_cast<unsigned char*>(chunk);
                z.avail_out = sizeof chunk;
                status = inflate(&z, Z_NO_FLUSH);
                if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR)
                    throw gzip_error(path, "damaged data");
                const std::size_t produced = sizeof chunk - z.avail_out;
                if (out.size() + produced > cap)
                    throw gzip_error(path, format("it inflates to more than %zu bytes, the most a structure file may "
                                                  "hold",
                                                  cap)
                                               .c_str());
                out.append(chunk, produced);
            } while (z.avail_out == 0 && status != Z_STREAM_END);
            const std::size_t used = take - z.avail_in;
            next += used;
            left -= used;
            if (status == Z_STREAM_END) {
                // Another member may follow (concatenated gzip files); trailing zero bytes are padding.
                while (left > 0 && *next == 0) {
                    ++next;
                    --left;
                }
                if (left == 0) break;
                if (inflateReset(&z) != Z_OK) throw gzip_error(path, "damaged data");
                continue;
            }
            if (left == 0) throw gzip_error(path, "the file is cut short");
            if (used == 0) throw gzip_error(path, "damaged data");
        }
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
    return out;
}

std::string read_structure_text(const std::string& path, std::size_t cap) {
    std::ifstream in = reader_support::open_for_reading(path);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error(format("ERROR:\tCannot open file %s for reading\n", path.c_str()), ErrorKind::Structure);
    if (!is_gzip_name(path)) return raw;
    return inflate_gzip(raw, path, cap);
}

}  // namespace kavolta
