#pragma once
// The application's fixed identity; nothing here is configurable at run time. The edition and
// the version come from the build (CMake's project version and NARVI_EDITION).

#include "app/build_info.hpp"

namespace narvi::identity {

// "Narvi Author" and the edition's label, as the window title of the page reads.
inline constexpr const char* kProductName = build_info::kProductName;
inline constexpr const char* kVersion = build_info::kVersion;
inline constexpr const char* kApplicationId = "org.narvi.Author";
inline constexpr const char* kExecutableName = "narvi-author";

// The page is served from a scheme of our own; everything the bridge answers must come from here.
inline constexpr const char* kPageScheme = "narvi";
inline constexpr const char* kPageOrigin = "narvi://localhost";

inline constexpr int kInitialWidth = 800;
inline constexpr int kInitialHeight = 600;

}  // namespace narvi::identity
