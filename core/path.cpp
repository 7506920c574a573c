/*
 * Handles paths as plain text and asks the system only in canonical(). split() cuts a path into
 * views, and join_parts() rebuilds a text from the first few of them: all of them for normalise(),
 * ever fewer for canonical(). The views point into the text given to split(), so that text must
 * outlive them.
 */
#include "core/path.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace narvi::path {
namespace {

// getcwd and realpath, given a null buffer, return memory from malloc, which must go back through
// free and not delete.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

std::string join_parts(bool absolute, const std::vector<std::string_view>& parts,
                       std::size_t count) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out.append(parts[i]);
  }
  return out;
}

}  // namespace

std::string join(std::string_view head, std::string_view tail) {
  if (is_absolute(tail) || head.empty()) return std::string(tail);
  std::string out(head);
  if (out.back() != '/') out += '/';
  out.append(tail);
  return out;
}

// a/b/ gives a and /a gives /; the loop leaves at least one character, so / stays /.
std::string parent(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

Components split(std::string_view p) {
  Components result;
  result.absolute = is_absolute(p);
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view part = p.substr(start, end - start);
    if (!part.empty() && part != ".") result.parts.push_back(part);
    start = end + 1;
  }
  return result;
}

std::string normalise(std::string_view p) {
  const Components c = split(p);
  if (!c.absolute && c.parts.empty()) return ".";
  return join_parts(c.absolute, c.parts, c.parts.size());
}

Result<std::string> canonical(std::string_view p) {
  // realpath takes a C string and would stop at the NUL, resolving a shorter path than the one
  // given.
  if (p.find('\0') != std::string_view::npos) return fail("path contains a NUL byte");
  std::string absolute(p);
  if (!is_absolute(absolute)) {
    std::unique_ptr<char, FreeDeleter> cwd(getcwd(nullptr, 0));
    if (!cwd) return fail(os_error_text(errno));
    absolute = join(cwd.get(), absolute);
  }
  const Components c = split(absolute);
  // Walk up until an ancestor resolves; the root always does.
  for (std::size_t keep = c.parts.size();; --keep) {
    const std::string prefix = join_parts(true, c.parts, keep);
    std::unique_ptr<char, FreeDeleter> resolved(realpath(prefix.c_str(), nullptr));
    if (resolved) {
      std::string out = resolved.get();
      for (std::size_t i = keep; i < c.parts.size(); ++i) out = join(out, c.parts[i]);
      return out;
    }
    if (keep == 0) return fail(os_error_text(errno));
  }
}

}  // namespace narvi::path
