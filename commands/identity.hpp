#pragma once
// What both programs, the desktop app and narvi-invoke, are: the product, its version and the
// application id that names the settings folder. Nothing here is configurable at run time; the
// edition and the version come from the build (CMake's project version and NARVI_EDITION).

#include "commands/build_info.hpp"

namespace narvi::identity {

// "Narvi Author" and the edition's label, as the window title of the page reads.
inline constexpr const char* kProductName = build_info::kProductName;
inline constexpr const char* kVersion = build_info::kVersion;
inline constexpr const char* kApplicationId = "org.narvi.Author";

}  // namespace narvi::identity
