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

// What the check and the scan decide of each entry and folder they read (scan.cpp uses them; they
// are declared here for its tests).

// How a listing counts the entry `name` of the open folder `dir`, of the type the listing gave
// (`DT_UNKNOWN` where the file system leaves it out, which asks the file system itself): a media
// file is a regular file; `unknown` when the kind could not be learnt, which leaves the listing
// partial.
enum class EntryKind { media_file, other, unknown };
EntryKind classify_entry(int dir, const char* name, unsigned char listed_type);

// Whether a folder on a file system of this statfs type is known to change its modification or
// status change time with every change of its entries, so that a listing of it may be kept while
// its times are unchanged: local file systems only, by name. Network, shared-folder and
// user-space file systems answer for another machine's or a program's view of the folder.
bool folder_times_show_changes(long fs_type);

}  // namespace narvi::play_root
