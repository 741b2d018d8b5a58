// Build tool: computes the triangle locator's tables and writes them as C++
// source, so that the program carries them instead of computing them at every
// start. Usage: kavolta_make_triangle_table OUTPUT.cpp
#include <cstdio>
#include <exception>
#include <string>

#include "search/triangle_table.h"

namespace {

using namespace kavolta;

// Writes `values` as the body of an array initializer, `per_line` a line.
template <class T, class Write>
void write_values(std::FILE* out, const std::vector<T>& values, int per_line, Write&& write) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::fputs(i % static_cast<std::size_t>(per_line) == 0 ? "\n   " : "", out);
        std::fputc(' ', out);
        write(values[i]);
        std::fputc(',', out);
    }
    std::fputc('\n', out);
}

bool write_tables(std::FILE* out) {
    const ComputedTriangleTables t = compute_triangle_tables();
    std::fprintf(out,
                 "// Written at build time by kavolta_make_triangle_table (src/search/triangle_table_main.cpp).\n"
                 "#include \"search/triangle_table.h\"\n\n"
                 "namespace kavolta {\n\nnamespace {\n\n");
    // Per-cell bytes are followed by kCellPadding zeros, so that a vector
    // gather may read four bytes at the last cell.
    std::fprintf(out, "constexpr std::uint8_t kCodes[%zu] = {", t.codes.size() + TriangleMapLayout::kCellPadding);
    write_values(out, t.codes, 32, [&](std::uint8_t v) { std::fprintf(out, "%u", v); });
    std::fprintf(out, "};\n\nconstexpr std::uint8_t kClearance[%zu] = {",
                 t.clearance.size() + TriangleMapLayout::kCellPadding);
    write_values(out, t.clearance, 32, [&](std::uint8_t v) { std::fprintf(out, "%u", v); });
    std::fprintf(out, "};\n\nconstexpr VertexCell kVertexCells[%zu] = {", t.vertex_cells.size());
    write_values(out, t.vertex_cells, 4,
                 [&](const VertexCell& v) { std::fprintf(out, "{%uu, 0x%08Xu}", v.cell, v.candidates); });
    // Hexadecimal floating literals carry every bit of the doubles.
    std::fprintf(out, "};\n\nconstexpr double kTriangleNormals[%zu] = {", t.triangle_normals.size());
    write_values(out, t.triangle_normals, 3, [&](double v) { std::fprintf(out, "%a", v); });
    std::fprintf(out, "};\n\nconstexpr double kEdgeNormals[%zu] = {", t.edge_normals.size());
    write_values(out, t.edge_normals, 3, [&](double v) { std::fprintf(out, "%a", v); });
    std::fprintf(out, "};\n\nconstexpr std::uint16_t kEdgeTriangles[%zu] = {", t.edge_triangles.size());
    write_values(out, t.edge_triangles, 12, [&](std::uint16_t v) { std::fprintf(out, "0x%04X", v); });
    std::fprintf(
        out,
        "};\n\n}  // namespace\n\n"
        "TriangleTables built_triangle_tables() {\n"
        "    return {std::span(kCodes, TriangleMapLayout::kCells), std::span(kClearance, TriangleMapLayout::kCells),\n"
        "            kVertexCells, kTriangleNormals, kEdgeNormals, kEdgeTriangles};\n"
        "}\n\n}  // namespace kavolta\n");
    return std::ferror(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavolta_make_triangle_table OUTPUT.cpp\n");
        return 2;
    }
    // Written beside the output and renamed, so that an interrupted build
    // never leaves a partial file that looks finished.
    const std::string partial = std::string(argv[1]) + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "ERROR:\tCannot write %s\n", partial.c_str());
        return 1;
    }
    bool ok = false;
    try {
        ok = write_tables(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR:\t%s\n", e.what());
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(partial.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "ERROR:\tCannot write %s\n", argv[1]);
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
