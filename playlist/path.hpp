#pragma once
// Path texts joined the way the platform does it, without normalising anything.
#include <string>
#include <string_view>

namespace narvi::path {

inline bool is_absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }

// An absolute `tail` replaces `head`; an empty `head` leaves `tail` alone; otherwise one "/" goes
// between them unless `head` already ends with one.
inline std::string join(std::string_view head, std::string_view tail) {
  if (is_absolute(tail) || head.empty()) return std::string(tail);
  std::string out(head);
  if (out.back() != '/') out += '/';
  out += tail;
  return out;
}

// The folder part of a path for creating a sibling file: "." when there is none.
inline std::string parent(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

}  // namespace narvi::path
