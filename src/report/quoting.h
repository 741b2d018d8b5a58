// Names taken from input files written into scripts and pages as data, never code: one quoting per output language.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kavolta {

// A Python string literal of `text` ('...', ASCII only): quotes, backslashes
// and control characters escaped, any other character as \u or \U, a byte
// that is not UTF-8 as the surrogate escape that Python's file functions map
// back to that byte. Nothing in it can end the literal or the line.
std::string python_string(const std::string& text);

// A ChimeraX quoted word of `text` ("..."), by the same escapes as
// python_string but keeping UTF-8 as it is; ';' (which separates commands
// on a ChimeraX line) is escaped too, so that the word holds neither a line
// end nor a command separator, quoted or not.
std::string chimerax_word(const std::string& text);

// A name as a word of an atom selection (a chain or residue name in a PyMOL
// selection or a ChimeraX atom selection), which neither language can quote:
// the name itself when it is made of ASCII letters, digits and '_' only;
// nothing for any other name, which the selection then leaves out (a chain:
// every chain; a residue name: any name).
std::optional<std::string> selection_name(const std::string& name);

// Text for a comment line of a script: printable ASCII, any other byte as \xNN.
std::string comment_text(const std::string& text);

// JSON inside an HTML <script> element: no '<' (written \u003c), so that
// nothing in the data can close the element or open a comment; text that is
// not UTF-8 replaced.
std::string script_json(const nlohmann::ordered_json& value);

}  // namespace kavolta
