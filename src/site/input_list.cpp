#include "site/input_list.h"

#include "site/residue_list.h"

namespace kavolta {

std::optional<InputListEntry> InputList::next() {
    std::string piece;
    while (reader_.next(piece)) {
        ++line_;
        cut_at_nul(piece);
        if (!is_skipped_line(piece)) return InputListEntry{line_, std::move(piece)};
    }
    return std::nullopt;
}

}  // namespace kavolta
