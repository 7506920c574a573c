#pragma once
// The application's fixed identity; nothing here is configurable at run time.

namespace narvi::identity {

inline constexpr const char* kProductName = "Narvi Author Bloom";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kApplicationId = "org.narvi.Author";
inline constexpr const char* kExecutableName = "narvi-author";

// The page is served from a scheme of our own; everything the bridge answers must come from here.
inline constexpr const char* kPageScheme = "narvi";
inline constexpr const char* kPageOrigin = "narvi://localhost";

inline constexpr int kInitialWidth = 800;
inline constexpr int kInitialHeight = 600;

}  // namespace narvi::identity
