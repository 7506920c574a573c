#pragma once
// Whether a folder is a play-root, and which media files it holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace narvi::play_root {

struct MediaFile {
  std::string name;
  std::string relative_path;
};

struct ScanResult {
  std::vector<MediaFile> videos;
  std::vector<MediaFile> images;
};

struct ValidationResult {
  bool valid = false;
  std::optional<std::string> error;
  std::uint64_t video_count = 0;
  std::uint64_t image_count = 0;
};

inline constexpr const char* invalid_play_root_text =
    "This folder doesn't look like a valid play-root \xE2\x80\x94 expected at least one file in "
    "videos/ and one in images/";

// Media files directly inside `folder`, sorted by name ignoring case. `sub` prefixes each
// relative_path. An unreadable folder gives an empty list.
std::vector<MediaFile> list_files(const std::string& folder, const std::string& sub);

// Number of media files directly inside `folder`; 0 when it cannot be read.
std::uint64_t count_files(const std::string& folder);

ValidationResult validate_play_root(const std::string& path);
ScanResult scan_play_root(const std::string& path);

// scan_play_root written straight as its compact JSON text: the command's reply, without the
// records in between.
std::string scan_play_root_json(const std::string& path);

// Compact JSON, members in their documented order.
std::string to_json(const ValidationResult& result);
std::string to_json(const ScanResult& result);

}  // namespace narvi::play_root
