#pragma once
// Path texts as the play-root services treat them: joined by the platform's rules, split into
// components, and resolved only where links must be followed (the media access scope).
#include <string>
#include <string_view>
#include <vector>

#include "playlist/result.hpp"

namespace narvi::play_root {

// `base` joined with `name` by POSIX rules: an empty base gives `name`, an absolute `name`
// replaces the base, and exactly one "/" separates the two.
std::string join_path(std::string_view base, std::string_view name);

struct PathComponents {
  bool absolute = false;
  std::vector<std::string_view> parts;  // views into the original text
};

// Splits at "/", dropping empty and "." components (so repeated and trailing separators vanish).
// ".." is kept as a component: it is never resolved lexically.
PathComponents split_path(std::string_view path);

// The text form of split_path: "/" for the root, "." for an empty relative path.
std::string normalise_path(std::string_view path);

// The path with every symbolic link resolved. For a path that does not exist, the nearest
// ancestor that does is resolved and the remaining components are appended as they are.
// Relative paths are taken from the working directory.
Result<std::string> canonical_path(std::string_view path);

}  // namespace narvi::play_root
