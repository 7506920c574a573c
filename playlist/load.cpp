#include "playlist/load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "core/file_handles.hpp"
#include "core/path.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"

namespace narvi {
namespace {

PlaylistFile empty_playlist() { return PlaylistFile{}; }

}  // namespace

std::string too_large_text(std::optional<std::uint64_t> size) {
  const std::string most = std::to_string(max_playlist_bytes >> 20) + " MiB";
  if (size)
    return "playlist.nvl is too large: " + std::to_string(*size) + " bytes, at most " + most +
           " are read";
  return "playlist.nvl is too large: more than " + most;
}

std::string basename(std::string_view path) {
  std::string_view p = path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::string(path);
  return std::string(last);
}

std::vector<Item> assign_ids(std::vector<RawItem> items) {
  std::unordered_set<std::string> taken;
  for (const RawItem& raw : items)
    if (raw.id) taken.insert(*raw.id);

  std::vector<Item> out;
  out.reserve(items.size());
  for (RawItem& raw : items) {
    std::string id;
    if (raw.id) {
      id = std::move(*raw.id);
    } else {
      const std::string base = basename(raw.file);
      id = base;
      for (std::size_t counter = 2; taken.contains(id); ++counter)
        id = base + "(" + std::to_string(counter) + ")";
      taken.insert(id);
    }
    out.push_back(with_id(std::move(raw), std::move(id)));
  }
  return out;
}

namespace {

// The document, and the digest of the bytes it was read from when `with_digest` asks for it.
Result<LoadedPlaylist> load(const std::string& play_root, bool with_digest) {
  const std::string file = path::join(play_root, "playlist.nvl");
  // Opening first and asking the open file what it is leaves no gap in which the name could
  // change; O_NONBLOCK keeps a FIFO in its place from blocking the window.
  const FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
      return LoadedPlaylist{empty_playlist(), std::nullopt};
    return fail(os_error_text(errno));
  }
  struct stat info;
  if (::fstat(in.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return LoadedPlaylist{empty_playlist(), std::nullopt};
  if (static_cast<std::size_t>(info.st_size) > max_playlist_bytes)
    return fail(too_large_text(static_cast<std::uint64_t>(info.st_size)));

  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      // The file may have grown since fstat; keep reading up to the limit.
      if (text.size() > max_playlist_bytes) return fail(too_large_text(std::nullopt));
      text.resize(text.size() + 4096);
    }
    const ssize_t n = ::read(in.get(), text.data() + filled, text.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);

  if (utf8::first_invalid(text) != std::string::npos)
    return fail("stream did not contain valid UTF-8");
  Result<RawPlaylistFile> raw = read_playlist_text(text);
  if (!raw) return fail(std::move(raw).error());
  RawPlaylistFile& doc = raw.value();
  return LoadedPlaylist{
      PlaylistFile{std::move(doc.play_start), std::move(doc.media_path),
                   std::move(doc.authored_with), assign_ids(std::move(doc.playlist))},
      with_digest ? std::optional<std::string>(sha256_hex(text)) : std::nullopt};
}

}  // namespace

Result<PlaylistFile> load_playlist_file(const std::string& play_root) {
  Result<LoadedPlaylist> loaded = load(play_root, false);
  if (!loaded) return fail(std::move(loaded).error());
  return std::move(loaded->playlist);
}

Result<LoadedPlaylist> load_playlist_file_with_digest(const std::string& play_root) {
  return load(play_root, true);
}

Result<std::string> descriptor_digest(int fd, ReadCall read) {
  Sha256 hash;
  std::string buffer(64 * 1024, '\0');
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    // A file that keeps growing (or claims a small size and is not) would hold the caller, and
    // every command queued behind it, for as long as it grows.
    total += static_cast<std::size_t>(n);
    if (total > max_playlist_bytes) return fail(too_large_text(std::nullopt));
    hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return hash.hex_digest();
}

Result<std::optional<std::string>> file_digest(const std::string& file) {
  const FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::optional<std::string>();
    return fail(os_error_text(errno));
  }
  struct stat info;
  if (::fstat(in.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return std::optional<std::string>();
  // Refused by its length alone, so that a huge or sparse file costs no reading at all.
  if (static_cast<std::uint64_t>(info.st_size) > max_playlist_bytes)
    return fail(too_large_text(static_cast<std::uint64_t>(info.st_size)));
  Result<std::string> digest = descriptor_digest(in.get());
  if (!digest) return fail(std::move(digest).error());
  return std::optional<std::string>(std::move(*digest));
}

Result<std::optional<std::string>> playlist_file_digest(const std::string& play_root) {
  return file_digest(path::join(play_root, "playlist.nvl"));
}

}  // namespace narvi
