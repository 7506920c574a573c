#pragma once
// The desktop app's fixed identity: its executable, the page's own scheme and the window's first
// size, on top of what it shares with narvi-invoke.

#include "commands/identity.hpp"

namespace narvi::identity {

inline constexpr const char* kExecutableName = "narvi-author";

// The page is served from a scheme of our own; everything the bridge answers must come from here.
inline constexpr const char* kPageScheme = "narvi";
inline constexpr const char* kPageOrigin = "narvi://localhost";

inline constexpr int kInitialWidth = 800;
inline constexpr int kInitialHeight = 600;

}  // namespace narvi::identity
