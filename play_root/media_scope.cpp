#include "play_root/media_scope.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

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

// Where the open file now is, as the kernel knows it; empty when that cannot be told.
std::string descriptor_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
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

OpenedMedia MediaScope::open(std::string_view decoded_path,
                             const std::function<void(const std::string&)>& before_open) const {
  ScopeDecision decision = resolve(decoded_path);
  if (decision.kind == ScopeDecision::Kind::refused) return {};
  if (decision.kind == ScopeDecision::Kind::unreadable)
    return {OpenedMedia::Kind::unreadable, {}, {}, std::move(decision.error_text)};
  if (before_open) before_open(decision.path);
  // Non-blocking so that a named pipe in the play-root cannot stall the open.
  FileDescriptor file(
      ::open(decision.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) {
    const int error = errno;
    // The last component turned into a link after the check.
    if (error == ELOOP) return {};
    return {OpenedMedia::Kind::unreadable, {}, {}, os_error_text(error)};
  }
  // A folder on the way may have become a link since resolve() looked: what counts is where the
  // descriptor's file is. Without /proc nothing can be told, and nothing is served.
  std::string opened = descriptor_path(file.get());
  if (opened.empty() || !covers(opened)) return {};
  return {OpenedMedia::Kind::opened, std::move(file), std::move(opened), {}};
}

std::vector<std::string> MediaScope::entries() const {
  const std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace narvi::play_root
