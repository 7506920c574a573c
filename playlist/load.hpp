#pragma once
// Loading "playlist.nvl" from a play-root, giving every item an id.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "playlist/document.hpp"

namespace narvi {

// Larger files are refused with a message instead of being read into memory; a real playlist
// of many thousand items stays far below this.
inline constexpr std::size_t max_playlist_bytes = std::size_t{64} << 20;

// A missing file (also a directory or a dangling link in its place) loads as the empty playlist.
Result<PlaylistFile> load_playlist_file(const std::string& play_root);

// Items without an id get the base name of their file, made unique with "(2)", "(3)", … against
// every id written in the file and every id made before.
std::vector<Item> assign_ids(std::vector<RawItem> items);

// The last component of a path ("videos/intro.mp4" gives "intro.mp4", "videos/" gives "videos");
// the whole path when there is none (the empty path, "/", a last component "." or "..").
std::string basename(std::string_view path);

}  // namespace narvi
