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
// files item by item. With any objection, or when writing fails, the file on disk is unchanged.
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
// (nothing: there is no file). The comparison is the last step before the new text takes the
// file's place, so a change made up to that moment is found and the file keeps it. Succeeds with
// the SHA-256 of the text written.
Result<std::string, SaveRefusal> save_playlist_file_if_unchanged(
    const std::string& play_root, PlaylistFile doc, const std::string& authored_with,
    const std::optional<std::string>& expected,
    const detail::FileOps& ops = detail::system_file_ops());

// Where a media path points: itself when absolute, else below the play-root joined with media_path.
std::string resolve_file_path(const std::string& root, const std::string& media_path,
                              const std::string& p);

}  // namespace narvi
