#pragma once
// Path texts joined and split the way the platform does it. Nothing is normalised unless asked
// for, and links are resolved only by canonical() (the media access scope needs that).
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace narvi::path {

inline bool is_absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }

// An absolute `tail` replaces `head`; an empty `head` leaves `tail` alone; otherwise one "/" goes
// between them unless `head` already ends with one.
std::string join(std::string_view head, std::string_view tail);

// The folder part of a path for creating a sibling file: "." when there is none.
std::string parent(std::string_view p);

struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;  // views into the original text
};

// Splits at "/", dropping empty and "." components (so repeated and trailing separators vanish).
// ".." is kept as a component: it is never resolved lexically.
Components split(std::string_view p);

// The text form of split(): "/" for the root, "." for an empty relative path.
std::string normalise(std::string_view p);

// The path with every symbolic link resolved. For a path that does not exist, the nearest
// ancestor that does is resolved and the remaining components are appended as they are.
// Relative paths are taken from the working directory.
Result<std::string> canonical(std::string_view p);

}  // namespace narvi::path
