#include "playlist/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "core/file_handles.hpp"
#include "core/path.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "playlist/file_replace.hpp"
#include "playlist/load.hpp"

namespace narvi {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_blank(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char32_t c = utf8::decode(p, end);
    if (c == utf8::invalid || !is_white_space(c)) return false;
  }
  return true;
}

bool is_existing_file(const std::string& file) {
  struct stat info;
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool start_item_exists(const PlaylistFile& doc) {
  for (const Item& item : doc.playlist)
    if (item.id == doc.play_start) return true;
  for (const Item& item : doc.playlist)
    if (basename(item.file) == doc.play_start) return true;
  return false;
}

}  // namespace

std::string resolve_file_path(const std::string& root, const std::string& media_path,
                              const std::string& p) {
  if (path::is_absolute(p)) return p;
  return path::join(path::join(root, media_path), p);
}

namespace {

// Every objection of the checks, in the order they are reported.
std::vector<std::string> objections(const std::string& play_root, const PlaylistFile& doc) {
  std::vector<std::string> messages;

  std::unordered_set<std::string_view> seen, reported;
  for (const Item& item : doc.playlist)
    if (!seen.insert(item.id).second && reported.insert(item.id).second)
      messages.push_back("Duplicate id \"" + item.id + "\" is used by more than one item.");

  if (is_blank(doc.play_start))
    messages.push_back("play_start is not set — mark one item as the start item.");
  else if (!start_item_exists(doc))
    messages.push_back("play_start \"" + doc.play_start + "\" doesn't match any item.");

  for (const Item& item : doc.playlist) {
    if (!is_existing_file(resolve_file_path(play_root, doc.media_path, item.file)))
      messages.push_back("Item \"" + item.id + "\": file \"" + item.file + "\" doesn't exist.");
    if (item.reversed_file &&
        !is_existing_file(resolve_file_path(play_root, doc.media_path, *item.reversed_file)))
      messages.push_back("Item \"" + item.id + "\": reversed_file \"" + *item.reversed_file +
                         "\" doesn't exist.");
  }
  return messages;
}

// A text the load would refuse is not written: the show could not be opened again.
std::optional<std::string> too_large_to_open(const std::string& text) {
  if (text.size() <= max_playlist_bytes) return std::nullopt;
  return "playlist.nvl would be too large: " + std::to_string(text.size()) + " bytes, at most " +
         std::to_string(max_playlist_bytes >> 20) + " MiB can be opened again";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_state(const struct stat& a, const struct stat& b) {
  return same_file(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What playlist.nvl held, read through one descriptor from its start to its end.
struct Reading {
  FileDescriptor fd;                  // empty when there was no file
  struct stat after {};               // the file as it was when the read ended
  std::optional<std::string> digest;  // nothing: no file, as the load sees it
  bool settled = true;                // identity, size and times the same before and after
};

Result<Reading> read_once(const std::string& file, ReadCall read) {
  Reading reading;
  reading.fd = FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!reading.fd) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return reading;
    return fail(os_error_text(errno));
  }
  struct stat before;
  if (::fstat(reading.fd.get(), &before) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(before.st_mode)) {
    reading.fd.close();
    return reading;
  }
  if (static_cast<std::uint64_t>(before.st_size) > max_playlist_bytes)
    return fail(too_large_text(static_cast<std::uint64_t>(before.st_size)));
  Result<std::string> digest = descriptor_digest(reading.fd.get(), read);
  if (!digest) return fail(std::move(digest).error());
  if (::fstat(reading.fd.get(), &reading.after) != 0) return fail(os_error_text(errno));
  reading.digest = std::move(*digest);
  reading.settled = same_state(before, reading.after);
  return reading;
}

// Nothing has moved since the read: `file` leads through the same links to `target`, and when
// there was a file, the name still leads to the one that was read, whose size and times are
// as they were when the read ended.
bool still_in_place(const Reading& reading, const std::string& file, const std::string& target) {
  const Result<std::string> followed = detail::follow_links(file);
  if (!followed || *followed != target) return false;
  // Where there was none, the rename itself refuses a file that appears.
  if (!reading.fd) return true;
  struct stat now, named;
  return ::fstat(reading.fd.get(), &now) == 0 && same_state(reading.after, now) &&
         ::stat(file.c_str(), &named) == 0 && same_file(named, now);
}

// How many times the file is read again when it was written to while it was read, or moved
// after: a program that keeps writing it is told apart from one that wrote once.
constexpr int max_readings = 3;

}  // namespace

Result<Unit, std::vector<std::string>> save_playlist_file(const std::string& play_root,
                                                          PlaylistFile doc,
                                                          const std::string& authored_with) {
  std::vector<std::string> messages = objections(play_root, doc);
  if (!messages.empty()) return fail_with(std::move(messages));

  doc.authored_with = authored_with;
  const std::string text = write_file_text(doc);
  if (std::optional<std::string> too_large = too_large_to_open(text))
    return fail_with(std::vector<std::string>{std::move(*too_large)});
  const Status written = detail::replace_file(path::join(play_root, "playlist.nvl"), text);
  if (!written) return fail_with(std::vector<std::string>{written.error()});
  return Unit{};
}

Result<std::string, SaveRefusal> save_playlist_file_if_unchanged(
    const std::string& play_root, PlaylistFile doc, const std::string& authored_with,
    const std::optional<std::string>& expected, const detail::FileOps& ops) {
  std::vector<std::string> messages = objections(play_root, doc);
  if (!messages.empty()) return fail_with(SaveRefusal{std::nullopt, std::move(messages)});

  doc.authored_with = authored_with;
  const std::string text = write_file_text(doc);
  if (std::optional<std::string> too_large = too_large_to_open(text))
    return fail_with(SaveRefusal{std::nullopt, {std::move(*too_large)}});

  const std::string file = path::join(play_root, "playlist.nvl");
  std::optional<ChangedOnDisk> changed;
  detail::ReplaceOptions options;
  // Compared once the new text is complete beside the file, through one descriptor whose file
  // must not move or change while it is read, then checked again (the name, the links, the size
  // and times) as the very last step before the rename. What this cannot see: a program that
  // holds the old file open and writes into it after that last check writes into the file that
  // the rename takes away, and its change is lost; so is a write that lands in the instant
  // between the last check and the rename. On a file system whose clock is coarser than the
  // writes, a change of the same length that leaves the times as they were is found only if it
  // lands before the read has passed the bytes it changes.
  options.before_replacing = [&](const std::string& target) -> Status {
    std::optional<std::string> last;
    for (int reading = 0; reading < max_readings; ++reading) {
      Result<Reading> now = read_once(file, ops.read);
      if (!now) return fail(std::move(now).error());
      last = now->digest;
      if (!now->settled) continue;
      if (now->digest != expected) break;
      if (still_in_place(*now, file, target)) return success();
    }
    changed = ChangedOnDisk{std::move(last)};
    return fail("changed on disk");
  };
  // Where no file was expected, one made by another program after the last check is not
  // replaced: the rename itself refuses to.
  options.keep_existing = !expected.has_value();
  options.when_taken = [&](const std::string&) -> Status {
    Result<std::optional<std::string>> now = file_digest(file);
    if (!now) return fail(std::move(now).error());
    if (!*now) return fail(os_error_text(EEXIST));  // something else than a file
    changed = ChangedOnDisk{std::move(*now)};
    return fail("changed on disk");
  };
  const Status written = detail::replace_file(file, text, ops, options);
  if (changed) return fail_with(SaveRefusal{std::move(changed), {}});
  if (!written) return fail_with(SaveRefusal{std::nullopt, {written.error()}});
  return sha256_hex(text);
}

}  // namespace narvi
