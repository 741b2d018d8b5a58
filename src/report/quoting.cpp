#include "report/quoting.h"

#include "core/text.h"
#include "core/utf8.h"

namespace kavolta {

namespace {

// The escapes of a string for Python and for ChimeraX (which reads its
// quoted words by Python's rules): a byte that is not UTF-8 becomes the
// surrogate escape that Python's file functions map back to that byte.
std::string escaped(const std::string& text, bool ascii_only, bool semicolon) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const Utf8Char u = utf8_char_at(text, i);
        if (u.length == 0) {
            out += format("\\udc%02x", c);
            ++i;
            continue;
        }
        if (c == '\\' || c == '\'' || c == '"')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c == 0x7f || (semicolon && c == ';'))
            out += format("\\x%02x", c);
        else if (u.length == 1 || !ascii_only)
            out.append(text, i, u.length);
        else if (u.code <= 0xFFFF)
            out += format("\\u%04x", static_cast<unsigned>(u.code));
        else
            out += format("\\U%08x", static_cast<unsigned>(u.code));
        i += u.length;
    }
    return out;
}

}  // namespace

std::string python_string(const std::string& text) { return "'" + escaped(text, true, false) + "'"; }

std::string chimerax_word(const std::string& text) { return "\"" + escaped(text, false, true) + "\""; }

std::optional<std::string> selection_name(const std::string& name) {
    if (name.empty()) return std::nullopt;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return std::nullopt;
    return name;
}

std::string comment_text(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        out += c < 0x20 || c >= 0x7f ? format("\\x%02x", c) : std::string(1, static_cast<char>(c));
    return out;
}

std::string script_json(const nlohmann::ordered_json& value) {
    std::string out;
    for (char c : value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

}  // namespace kavolta
