#pragma once
// Checking an edited playlist against the play-root and writing it as "playlist.nvl".
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "playlist/document.hpp"
#include "playlist/file_replace.hpp"

namespace narvi {

// All objections come back together: duplicate ids first, then the start item, then missing media
// files item by item. With any objection, or when writing fails, the file on disk is unchanged; a
// text larger than the load accepts is refused with one message.
Result<Unit, std::vector<std::string>> save_playlist_file(const std::string& play_root,
                                                          PlaylistFile doc,
                                                          const std::string& authored_with);

// playlist.nvl no longer holds what the caller expected; `digest` is what it holds now (nothing:
// there is no file).
struct ChangedOnDisk {
  std::optional<std::string> digest;
  bool operator==(const ChangedOnDisk&) const = default;
};

// Why a save that first compares the file did not write it: another program's change, or else the
// objections of the checks (or the one message of a failed write).
struct SaveRefusal {
  std::optional<ChangedOnDisk> changed_on_disk;
  std::vector<std::string> messages;
  bool operator==(const SaveRefusal&) const = default;
};

// The same save, made only while playlist.nvl still holds the bytes whose SHA-256 is `expected`
// (nothing: there is no file). The file is read through one descriptor once the new text is ready
// beside it, and its name, links, size and times are checked again just before the rename; where
// no file was expected, the rename does not replace one that appeared. A change found is refused
// with what the file holds now. Not found: a write into the old file by a program that holds it
// open, landing after that last check (the file is replaced under it). Succeeds with the SHA-256
// of the text written.
Result<std::string, SaveRefusal> save_playlist_file_if_unchanged(
    const std::string& play_root, PlaylistFile doc, const std::string& authored_with,
    const std::optional<std::string>& expected,
    const detail::FileOps& ops = detail::system_file_ops());

// Where a media path points: itself when absolute, else below the play-root joined with media_path.
std::string resolve_file_path(const std::string& root, const std::string& media_path,
                              const std::string& p);

}  // namespace narvi
