#pragma once
// Loading "playlist.nvl" from a play-root, giving every item an id.
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "playlist/document.hpp"

namespace narvi {

// Larger files are refused with a message instead of being read into memory; a real playlist
// of many thousand items stays far below this.
inline constexpr std::size_t max_playlist_bytes = std::size_t{64} << 20;

// The load's refusal of a file past that bound: `size` is its length when known (nothing: it grew
// past the bound while it was read). Every reader of playlist.nvl stops there with this text.
std::string too_large_text(std::optional<std::uint64_t> size);

// A missing file (also a directory or a dangling link in its place) loads as the empty playlist.
Result<PlaylistFile> load_playlist_file(const std::string& play_root);

// The loaded document and the SHA-256 (hexadecimal) of the bytes it was read from, or nothing when
// there was no file: what the editor compares with the file before it overwrites it.
struct LoadedPlaylist {
  PlaylistFile playlist;
  std::optional<std::string> digest;
};
Result<LoadedPlaylist> load_playlist_file_with_digest(const std::string& play_root);

// The SHA-256 of what a file holds now; nothing in the cases that load as the empty playlist (no
// file, a folder or something else than a regular file). A file the load would refuse as too large
// is refused here too, without reading it, and so is one that grows past the bound while it is
// read: no reader of playlist.nvl reads more of it than the load would.
Result<std::optional<std::string>> file_digest(const std::string& file);

// The SHA-256 of an open regular file, read from its start through `read` within the load's bound.
using ReadCall = ssize_t (*)(int fd, void* buffer, size_t size);
Result<std::string> descriptor_digest(int fd, ReadCall read = ::read);
// The same for "playlist.nvl" of a play-root.
Result<std::optional<std::string>> playlist_file_digest(const std::string& play_root);

// Items without an id get the base name of their file, made unique with "(2)", "(3)", … against
// every id written in the file and every id made before.
std::vector<Item> assign_ids(std::vector<RawItem> items);

// The last component of a path ("videos/intro.mp4" gives "intro.mp4", "videos/" gives "videos");
// the whole path when there is none (the empty path, "/", a last component "." or "..").
std::string basename(std::string_view path);

}  // namespace narvi
