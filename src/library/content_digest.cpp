#include "library/content_digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include "core/error.h"
#include "core/text.h"

namespace kavolta {

namespace {

std::string hex(const unsigned char* digest, unsigned int size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext new_context() {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    return context;
}

std::string finish(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) != 1) throw std::bad_alloc();
    return hex(digest, size);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    DigestContext context = new_context();
    EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    return finish(context.get());
}

std::string sha256_of_file(const std::string& path, std::size_t cap) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(format("ERROR:\tCannot open file %s for reading\n", path.c_str()), ErrorKind::Structure);
    DigestContext context = new_context();
    char chunk[1 << 16];
    std::size_t total = 0;
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        total += got;
        if (total > cap)
            throw Error(format("ERROR:\tCannot read file \"%s\": it holds more than %zu bytes, the most a structure "
                               "file may hold.\n",
                               path.c_str(), cap),
                        ErrorKind::Structure);
        EVP_DigestUpdate(context.get(), chunk, got);
    }
    if (in.bad()) throw Error(format("ERROR:\tCannot open file %s for reading\n", path.c_str()), ErrorKind::Structure);
    return finish(context.get());
}

}  // namespace kavolta
