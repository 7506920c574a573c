#pragma once
// Copies of edited playlists that have unsaved changes, kept in the user's state folder, one per
// play-root, so that a crash of the program or of the machine costs at most the last moments of
// work. Each copy holds the editor's document exactly as the page wrote it (its JSON text), so
// nothing of it is rounded, reordered or dropped on the way back.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace narvi {

struct UnsavedCopy {
  std::string play_root;
  // When it was written: milliseconds since 1970-01-01 UTC.
  std::int64_t time_ms = 0;
  // SHA-256 of playlist.nvl when the editing began; nothing when there was no file.
  std::optional<std::string> digest;
  // The editor's document, as JSON text.
  std::string document;
};

// Whether `text` is a document the editor can take back: strict JSON (what the page writes),
// readable as the editor's document, with every member the editor keeps for each item. The
// failure says what is wrong.
Status check_editor_document(std::string_view text);

class UnsavedCopies {
 public:
  // `folder` answers the folder the copies go below (the program's state folder); it is asked at
  // every call, and a failure fails the call with its text.
  explicit UnsavedCopies(std::function<Result<std::string>()> folder);

  // Writes the copy of `play_root` with the time of now, replacing the one before at once (the
  // same crash-safe replacement as the save: the copy on disk is always whole, the old or the
  // new), readable by this user only. A `document` that check_editor_document refuses is not kept.
  Status keep(const std::string& play_root, const std::optional<std::string>& digest,
              std::string_view document);

  // Removes the copy of `play_root`; no copy is no failure.
  Status discard(const std::string& play_root);

  // The copy of `play_root`, or nothing when there is none (also when there is no folder for
  // copies at all). A copy that cannot be read (cut short,
  // damaged, of another format, or of another play-root) is moved aside under a name of its own,
  // never removed, and the failure tells the user so and where it went.
  Result<std::optional<UnsavedCopy>> read(const std::string& play_root);

  // Whether a copy that this process kept or found is still there as far as it knows: what the
  // notice after a crash of the page tells the user.
  bool holds_any() const;

  // The file that holds the copy of `play_root` below `folder`.
  static std::string file_for(const std::string& folder, const std::string& play_root);

 private:
  void note(const std::string& play_root, bool held);

  std::function<Result<std::string>()> folder_;
  mutable std::mutex mutex_;
  std::set<std::string> held_;
};

}  // namespace narvi
