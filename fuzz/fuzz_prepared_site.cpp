// The prepared-site decoder on any bytes: as they come, and with the header
// made to match them (magic, version, length and checksum), so that the
// checks of the body are reached. A record that decodes encodes to a record
// that decodes to the same site (the same bytes once encoded again).
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "core/error.h"
#include "library/prepared_site.h"

namespace {

void decode_and_encode(const std::string& bytes) {
    try {
        const std::string once = kavolta::encode_prepared_site(kavolta::decode_prepared_site(bytes, "fuzz"));
        if (kavolta::encode_prepared_site(kavolta::decode_prepared_site(once, "fuzz")) != once) std::abort();
    } catch (const kavolta::Error&) {
    }
}

void put_little(std::string& bytes, std::size_t at, std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    decode_and_encode(bytes);
    if (bytes.size() < 16) bytes.resize(16, '\0');
    bytes.replace(0, 4, "KVPS");
    put_little(bytes, 4, kavolta::kPreparedSiteVersion, 2);
    put_little(bytes, 6, 0, 2);
    put_little(bytes, 8, static_cast<std::uint32_t>(bytes.size() - 16), 4);
    const auto* body = reinterpret_cast<const Bytef*>(bytes.data() + 16);
    put_little(bytes, 12, static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), body, static_cast<uInt>(bytes.size() - 16))),
               4);
    decode_and_encode(bytes);
    return 0;
}
