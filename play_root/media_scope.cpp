#include "play_root/media_scope.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/path.hpp"
#include "core/percent.hpp"
#include "core/utf8.hpp"

namespace narvi::play_root {
namespace {

bool entry_covers(std::string_view entry, const path::Components& path) {
  const path::Components e = path::split(entry);
  if (!e.absolute || !path.absolute) return false;
  if (path.parts.size() < e.parts.size()) return false;
  if (!std::equal(e.parts.begin(), e.parts.end(), path.parts.begin())) return false;
  // Hidden files and folders below a registered folder stay private.
  return std::none_of(path.parts.begin() + static_cast<std::ptrdiff_t>(e.parts.size()),
                      path.parts.end(), [](std::string_view p) { return p.front() == '.'; });
}

}  // namespace

std::string decode_asset_path(std::string_view encoded_path) {
  return utf8::lossy(percent_decode(encoded_path));
}

Status MediaScope::add(const std::string& path) {
  // The empty path would name the working directory, which is nobody's play-root.
  if (path.empty()) return fail("path is empty");
  if (path.find('\0') != std::string::npos) return fail("path contains a NUL byte");
  // Resolving touches the disk, so it happens before the lock is taken.
  Result<std::string> canonical = path::canonical(path);
  if (!canonical) return fail(canonical.error());
  std::string normalised = path::normalise(path);
  const std::lock_guard lock(mutex_);
  for (std::string* entry : {&normalised, &canonical.value()}) {
    if (std::find(entries_.begin(), entries_.end(), *entry) == entries_.end())
      entries_.push_back(*entry);
  }
  return success();
}

bool MediaScope::covers(std::string_view path) const {
  const path::Components components = path::split(path);
  const std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const std::string& e) { return entry_covers(e, components); });
}

ScopeDecision MediaScope::resolve(std::string_view decoded_path) const {
  ScopeDecision refused;
  if (decoded_path.find('\0') != std::string_view::npos) return refused;
  const path::Components components = path::split(decoded_path);
  if (!components.absolute) return refused;
  if (std::any_of(components.parts.begin(), components.parts.end(),
                  [](std::string_view p) { return p == ".."; }))
    return refused;

  const std::string path(decoded_path);
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    // The decoded path is judged as it stands; whatever it names is never opened, so a link
    // that appears after this check cannot lead outside the scope.
    const int error = errno;
    if (!covers(path::normalise(path))) return refused;
    return {ScopeDecision::Kind::unreadable, {}, os_error_text(error)};
  }
  if (!covers(resolved.get())) return refused;
  return {ScopeDecision::Kind::serve, resolved.get(), {}};
}

std::vector<std::string> MediaScope::entries() const {
  const std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace narvi::play_root
