// What the PDB and MOL2 readers share: opening, the working site, atom storing.
#pragma once

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "structure/protein.h"

namespace kavolta::reader_support {

// Letters and digits of a field, in their order.
std::string letters_and_digits(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
// Opens a structure file for reading; a directory counts as unreadable.
std::ifstream open_for_reading(const std::string& path);
// The working copy a reader fills: the listed residues without atoms.
Protein working_site(const Protein& site);
// Classifies the element and stores the atom when it is one of C, N, O, S.
// A coordinate that is not a finite number in an atom to be stored stops the run.
void add_atom(Residue& residue, std::string_view element, const std::string& name, const Point& coord,
              std::ostream& log, const char* path);
// The first listed residue with this chain and number, or -1.
int find_residue(const Protein& site, char chain, int number);
// The same for a chain that may have a name of several characters (`long_chain`, empty when not).
int find_residue(const Protein& site, char chain, const std::string& long_chain, int number);
// A chain as messages write it: its character, or its name of several characters.
std::string chain_text(char chain, const std::string& long_chain);
// Whether two residue names differ in their first four characters.
bool names_differ(const std::string& a, const std::string& b);

}  // namespace kavolta::reader_support
