// The input list: one site per line, the reference first.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "core/text.h"

namespace kavolta {

// One site line of the input list.
struct InputListEntry {
    long long line = 0;  // its line number, from 1 (a piece of an over-long line counts as a line)
    std::string text;
};

// Reads the site lines of an input list, passing over the skipped lines.
class InputList {
public:
    explicit InputList(std::istream& in) : reader_(in) {}
    std::optional<InputListEntry> next();

private:
    LineReader reader_;
    long long line_ = 0;
};

}  // namespace kavolta
