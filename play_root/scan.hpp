#pragma once
// Whether a folder is a play-root, and which media files it holds.
#include <cstdint>
#include <optional>
#include <string>

namespace narvi::play_root {

struct ValidationResult {
  bool valid = false;
  std::optional<std::string> error;
  std::uint64_t video_count = 0;
  std::uint64_t image_count = 0;
};

inline constexpr const char* invalid_play_root_text =
    "This folder doesn't look like a valid play-root \xE2\x80\x94 expected at least one file in "
    "videos/ and one in images/";

// The number of media files (regular files directly inside) of videos/ and images/; a folder that
// cannot be read counts none. Keeps what it read for the scan that follows (scan.cpp says when).
ValidationResult validate_play_root(const std::string& path);

// The media files of videos/ and images/ as the scan command's compact JSON reply:
// {"videos":[{"name":…,"relative_path":"videos/…"},…],"images":[…]}, each list sorted by the full
// lower-case mapping of the names, then in listing order. A name that is not UTF-8 has each bad
// sequence replaced by U+FFFD; a folder that cannot be read gives an empty list.
std::string scan_play_root_json(const std::string& path);

// Compact JSON, members in their documented order.
std::string to_json(const ValidationResult& result);

}  // namespace narvi::play_root
