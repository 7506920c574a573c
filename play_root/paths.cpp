/*
 * Joins, splits, normalises and resolves POSIX paths; only canonical_path() asks the file system.
 * It and normalise_path() both start from split_path() and rebuild text with join_parts(). The
 * components are views, so the split text must stay alive and unchanged while they are in use.
 */
#include "play_root/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace narvi::play_root {
namespace {

// getcwd() and realpath() allocate with malloc() when given a null buffer, so their results need
// free().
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

std::string join_path(std::string_view base, std::string_view name) {
  if (base.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out.append(name);
  return out;
}

PathComponents split_path(std::string_view path) {
  PathComponents result;
  result.absolute = !path.empty() && path.front() == '/';
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") result.parts.push_back(part);
    start = end + 1;
  }
  return result;
}

std::string normalise_path(std::string_view path) {
  const PathComponents c = split_path(path);
  if (!c.absolute && c.parts.empty()) return ".";
  return join_parts(c.absolute, c.parts, c.parts.size());
}

Result<std::string> canonical_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("path contains a NUL byte");
  std::string absolute(path);
  if (absolute.empty() || absolute.front() != '/') {
    std::unique_ptr<char, FreeDeleter> cwd(getcwd(nullptr, 0));
    if (!cwd) return fail(os_error_text(errno));
    // An empty path becomes the working directory plus "/", and the split below drops that
    // trailing separator.
    absolute = join_path(cwd.get(), absolute);
  }
  const PathComponents c = split_path(absolute);
  // Walk up until an ancestor resolves; the root always does.
  for (std::size_t keep = c.parts.size();; --keep) {
    const std::string prefix = join_parts(true, c.parts, keep);
    std::unique_ptr<char, FreeDeleter> resolved(realpath(prefix.c_str(), nullptr));
    if (resolved) {
      std::string out = resolved.get();
      // If /a/link leads to /data and holds no x, "/a/link/x/y" fails with 4 and 3 components,
      // resolves with 2 and gives "/data/x/y".
      for (std::size_t i = keep; i < c.parts.size(); ++i) out = join_path(out, c.parts[i]);
      return out;
    }
    // Stopping here also keeps the unsigned `keep` from wrapping below zero.
    if (keep == 0) return fail(os_error_text(errno));
  }
}

}  // namespace narvi::play_root
