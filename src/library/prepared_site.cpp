#include "library/prepared_site.h"

#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/text.h"

namespace kavolta {

namespace {

constexpr std::string_view kMagic = "KVPS";
constexpr std::size_t kHeaderSize = 4 + 2 + 2 + 4 + 4;  // magic, version, flags, body length, body CRC-32
// Names are short in every format; a longer one in a record is damage.
constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxLogPiece = std::size_t{1} << 24;
constexpr std::string_view kResidueTypes = "ACDEFGHIKLMNPQRSTVWYJ?";
// How an atom's coordinates are stored.
constexpr std::uint8_t kMilliAngstrom = 0;
constexpr std::uint8_t kDoubles = 1;

std::uint32_t crc32_of(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const uInt take = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = crc32(crc, data, take);
        data += take;
        left -= take;
    }
    return static_cast<std::uint32_t>(crc);
}

class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) { little(v, 2); }
    void u32(std::uint32_t v) { little(v, 4); }
    void i32(std::int32_t v) { little(static_cast<std::uint32_t>(v), 4); }
    void f64(double v) { little(std::bit_cast<std::uint64_t>(v), 8); }
    void point(const Point& p) {
        f64(p.x);
        f64(p.y);
        f64(p.z);
    }
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }
    // A name of at most kAtomNameWidth characters, with a one-byte length.
    void short_text(std::string_view s) {
        u8(static_cast<std::uint8_t>(s.size()));
        out_.append(s);
    }
    // An atom's coordinates: three 32-bit thousandths of an angstrom when each
    // is exactly the double strtod gives for its text with three decimals
    // (every PDB and archive mmCIF coordinate), else the three doubles.
    void coordinates(const Point& p) {
        std::int32_t milli[3];
        const double v[3] = {p.x, p.y, p.z};
        bool short_form = true;
        for (int i = 0; i < 3 && short_form; ++i) {
            const double scaled = v[i] * 1000.0;
            short_form = std::fabs(scaled) < 2.0e9;
            if (!short_form) break;
            milli[i] = static_cast<std::int32_t>(std::llround(scaled));
            short_form = std::bit_cast<std::uint64_t>(static_cast<double>(milli[i]) / 1000.0) ==
                         std::bit_cast<std::uint64_t>(v[i]);
        }
        u8(short_form ? kMilliAngstrom : kDoubles);
        if (!short_form) {
            point(p);
            return;
        }
        for (std::int32_t m : milli) i32(m);
    }
    std::string& bytes() { return out_; }

private:
    void little(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    std::string out_;
};

class Reader {
public:
    Reader(std::string_view bytes, const std::string& what) : in_(bytes), what_(what) {}

    [[noreturn]] void fail(const std::string& problem) const {
        throw Error(format("ERROR:\tDamaged prepared site %s: %s.\n", what_.c_str(), problem.c_str()),
                    ErrorKind::Structure);
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    double f64() { return std::bit_cast<double>(little(8)); }
    Point point() {
        Point p;
        p.x = f64();
        p.y = f64();
        p.z = f64();
        return p;
    }
    Point finite_point(const char* what) {
        const Point p = point();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            fail(format("%s with a coordinate that is not a finite number", what));
        return p;
    }
    std::string short_text(std::size_t most, const char* what) { return take(u8(), most, what); }
    Point coordinates(const char* what) {
        const std::uint8_t form = u8();
        if (form == kDoubles) return finite_point(what);
        if (form != kMilliAngstrom) fail(format("%s with coordinates of unknown form %u", what, form));
        Point p;
        p.x = static_cast<double>(i32()) / 1000.0;
        p.y = static_cast<double>(i32()) / 1000.0;
        p.z = static_cast<double>(i32()) / 1000.0;
        return p;
    }
    std::string text(std::size_t most, const char* what) { return take(u32(), most, what); }
    // A count of items that each take at least `item_bytes` bytes: never more than the bytes left allow.
    std::size_t count(std::size_t item_bytes, std::size_t most, const char* what) {
        const std::uint32_t n = u32();
        if (n > most || static_cast<std::size_t>(n) * item_bytes > in_.size() - at_)
            fail(format("%s count %u does not fit the record", what, n));
        return n;
    }
    void finish() const {
        if (at_ != in_.size()) fail(format("%zu bytes left over", in_.size() - at_));
    }

private:
    // The next `n` bytes as a string of at most `most` bytes.
    std::string take(std::uint32_t n, std::size_t most, const char* what) {
        if (n > most) fail(format("%s of %u bytes (at most %zu)", what, n, most));
        need(n);
        std::string s(in_.substr(at_, n));
        at_ += n;
        return s;
    }
    void need(std::size_t n) const {
        if (n > in_.size() - at_) fail("it ends early");
    }
    std::uint64_t little(int n) {
        need(static_cast<std::size_t>(n));
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[at_ + static_cast<std::size_t>(i)])) << (8 * i);
        at_ += static_cast<std::size_t>(n);
        return v;
    }
    std::string_view in_;
    std::size_t at_ = 0;
    const std::string& what_;
};

void write_residue(Writer& w, const Residue& r) {
    w.i32(r.number);
    w.u8(static_cast<std::uint8_t>(r.chain));
    w.text(r.long_chain);
    w.u8(static_cast<std::uint8_t>(r.type));
    w.text(r.name);
    w.i32(r.index_ca);
    w.i32(r.index_cb);
    w.point(r.center_of_mass);
    w.u32(static_cast<std::uint32_t>(r.atoms.size()));
    for (const Atom& a : r.atoms) {
        w.u8(static_cast<std::uint8_t>(a.element));
        w.short_text(a.name);
        w.coordinates(a.coord);
    }
}

constexpr std::size_t kMinAtomBytes = 1 + 1 + 1 + 12;
constexpr std::size_t kMinResidueBytes = 4 + 1 + 4 + 1 + 4 + 4 + 4 + 24 + 4;

Residue read_residue(Reader& in) {
    Residue r;
    r.number = in.i32();
    r.chain = static_cast<char>(in.u8());
    r.long_chain = in.text(kMaxNameLength, "a chain name");
    if (!r.long_chain.empty() && (r.long_chain.size() < 2 || r.long_chain[0] != r.chain))
        in.fail("a residue whose chain name does not start with its chain");
    r.type = static_cast<char>(in.u8());
    if (r.type == '\0' || kResidueTypes.find(r.type) == std::string_view::npos)
        in.fail(format("a residue of unknown type %d", static_cast<int>(static_cast<unsigned char>(r.type))));
    r.name = in.text(kMaxNameLength, "a residue name");
    r.index_ca = in.i32();
    r.index_cb = in.i32();
    r.center_of_mass = in.point();
    const std::size_t atoms = in.count(kMinAtomBytes, kMaxAtomsPerResidue, "atom");
    r.atoms.reserve(atoms);
    for (std::size_t i = 0; i < atoms; ++i) {
        Atom a;
        a.element = static_cast<char>(in.u8());
        if (a.element != 'C' && a.element != 'N' && a.element != 'O' && a.element != 'S')
            in.fail("an atom that is not C, N, O or S");
        a.name = in.short_text(kAtomNameWidth, "an atom name");
        a.coord = in.coordinates("an atom");
        r.atoms.push_back(std::move(a));
    }
    // The search reads atoms[index_ca] and atoms[index_cb] of every residue of a known type.
    const int n = r.atom_count();
    if (r.type != '?' && n == 0) in.fail("a residue without atoms");
    auto valid = [&](int index) { return (index >= 0 && index < n) || (r.type == '?' && index == -1); };
    if (!valid(r.index_ca) || !valid(r.index_cb)) in.fail("a residue whose CA or CB index lies outside its atoms");
    return r;
}

}  // namespace

std::vector<std::string> log_pieces_of(const std::string& log, const std::string& file_name) {
    std::vector<std::string> pieces;
    if (file_name.empty()) return {log};
    std::size_t from = 0;
    for (std::size_t at = log.find(file_name); at != std::string::npos; at = log.find(file_name, from)) {
        pieces.push_back(log.substr(from, at - from));
        from = at + file_name.size();
    }
    pieces.push_back(log.substr(from));
    return pieces;
}

std::string PreparedSite::log_for(const std::string& file_name) const {
    std::string out;
    for (std::size_t i = 0; i < log_pieces.size(); ++i) {
        if (i > 0) out += file_name;
        out += log_pieces[i];
    }
    return out;
}

std::string encode_prepared_site(const PreparedSite& prepared) {
    Writer body;
    const Protein& site = prepared.site;
    body.point(site.center);
    body.u32(static_cast<std::uint32_t>(site.residues.size()));
    for (const Residue& r : site.residues) write_residue(body, r);
    const HeteroGroup& ligand = prepared.ligand;
    body.text(ligand.name);
    body.u8(static_cast<std::uint8_t>(ligand.chain));
    body.i32(ligand.number);
    body.u32(static_cast<std::uint32_t>(ligand.atoms.size()));
    for (const HeteroAtom& a : ligand.atoms) {
        body.text(a.name);
        body.text(a.element);
        body.coordinates(a.coord);
    }
    body.u32(static_cast<std::uint32_t>(prepared.log_pieces.size()));
    for (const std::string& piece : prepared.log_pieces) body.text(piece);

    Writer record;
    record.bytes() = std::string(kMagic);
    record.u16(kPreparedSiteVersion);
    record.u16(0);  // flags, none yet
    record.u32(static_cast<std::uint32_t>(body.bytes().size()));
    record.u32(crc32_of(body.bytes()));
    record.bytes() += body.bytes();
    return std::move(record.bytes());
}

PreparedSite decode_prepared_site(std::string_view bytes, const std::string& what) {
    Reader header(bytes.substr(0, std::min(bytes.size(), kHeaderSize)), what);
    if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != kMagic) header.fail("not a prepared site record");
    for (int i = 0; i < 4; ++i) header.u8();
    const std::uint16_t version = header.u16();
    if (version != kPreparedSiteVersion)
        header.fail(format("format version %u, this program reads version %u", version, kPreparedSiteVersion));
    if (header.u16() != 0) header.fail("unknown flags");
    const std::uint32_t length = header.u32();
    const std::uint32_t crc = header.u32();
    const std::string_view body = bytes.substr(kHeaderSize);
    if (length != body.size()) header.fail(format("a body of %zu bytes where %u are announced", body.size(), length));
    if (crc != crc32_of(body)) header.fail("its checksum does not match");

    Reader in(body, what);
    PreparedSite prepared;
    Protein& site = prepared.site;
    site.center = in.point();
    const std::size_t residues = in.count(kMinResidueBytes, std::numeric_limits<std::uint32_t>::max(), "residue");
    if (residues == 0) in.fail("a site without residues");
    site.residues.reserve(residues);
    for (std::size_t i = 0; i < residues; ++i) site.residues.push_back(read_residue(in));
    HeteroGroup& ligand = prepared.ligand;
    ligand.name = in.text(kMaxNameLength, "a ligand name");
    ligand.chain = static_cast<char>(in.u8());
    ligand.number = in.i32();
    const std::size_t atoms = in.count(4 + 4 + 1 + 12, std::numeric_limits<std::uint32_t>::max(), "ligand atom");
    ligand.atoms.reserve(atoms);
    for (std::size_t i = 0; i < atoms; ++i) {
        HeteroAtom a;
        a.name = in.text(kMaxNameLength, "a ligand atom name");
        a.element = in.text(kMaxNameLength, "an element");
        a.coord = in.coordinates("a ligand atom");
        ligand.atoms.push_back(std::move(a));
    }
    const std::size_t pieces = in.count(4, std::numeric_limits<std::uint32_t>::max(), "log piece");
    if (pieces == 0) in.fail("no log");
    prepared.log_pieces.reserve(pieces);
    for (std::size_t i = 0; i < pieces; ++i) prepared.log_pieces.push_back(in.text(kMaxLogPiece, "a log piece"));
    in.finish();
    return prepared;
}

}  // namespace kavolta
