// The program's version text.
#pragma once

namespace kavolta {

inline constexpr const char* kavolta_version = "4.0";

}  // namespace kavolta
