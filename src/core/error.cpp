#include "core/error.h"

namespace kavolta {

std::string_view error_keyword(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::General:
            return "error";
        case ErrorKind::Usage:
            return "usage";
        case ErrorKind::Settings:
            return "settings";
        case ErrorKind::InputList:
            return "input_list";
        case ErrorKind::SiteList:
            return "site_list";
        case ErrorKind::Format:
            return "format";
        case ErrorKind::Structure:
            return "structure";
        case ErrorKind::MissingResidue:
            return "missing_residue";
        case ErrorKind::Output:
            return "output";
    }
    return "error";
}

std::string one_line_message(std::string_view error) {
    std::string text;
    std::size_t start = 0;
    while (start < error.size()) {
        std::size_t end = error.find('\n', start);
        if (end == std::string_view::npos) end = error.size();
        std::string_view piece = error.substr(start, end - start);
        if (piece.substr(0, 6) == "ERROR:") piece.remove_prefix(6);
        while (!piece.empty() && (piece.front() == '\t' || piece.front() == ' ')) piece.remove_prefix(1);
        if (!piece.empty()) {
            if (!text.empty()) text += " ";
            text += piece;
        }
        start = end + 1;
    }
    return text;
}

}  // namespace kavolta
