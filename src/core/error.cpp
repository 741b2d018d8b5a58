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

}  // namespace kavolta
