#pragma once
// Copies of edited playlists that have unsaved changes, kept in the user's state folder so that a
// crash of the program or of the machine costs at most the last moments of work. Each copy holds
// the editor's document exactly as the page wrote it (its JSON text), so nothing of it is rounded,
// reordered or dropped on the way back.
//
// Every process (one window) keeps copies of its own: several windows on one play-root never
// replace or remove each other's. A window holds a lock on each copy it owns for as long as it
// runs; the kernel lets go of it when the process ends, however it ends, and only then is the copy
// offered to another window, which takes it over by reading it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_handles.hpp"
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
  // The folder at the play-root's path now is not the one the copy was made in (another drive
  // mounted there, or the folder made anew).
  bool other_folder = false;
};

// Whether `text` is a document the editor can take back: strict JSON (what the page writes),
// readable as the editor's document, with every member the editor keeps for each item. The
// failure says what is wrong.
Status check_editor_document(std::string_view text);

// The largest document a copy holds: what a read accepts, less room for the copy's description.
inline constexpr std::size_t kMaxKeptDocumentBytes = std::size_t{95} << 20;

// Copies older than this whose play-root was not opened meanwhile, and copies put aside as
// unreadable this long ago, are removed.
inline constexpr std::int64_t kCopySweepAgeMs = std::int64_t{30} * 24 * 60 * 60 * 1000;

class UnsavedCopies {
 public:
  // `folder` answers the folder the copies go below (the program's state folder); it is asked at
  // every call, and a failure fails the call with its text. `program_version` is written into
  // each copy, so that an older version that cannot read it can say which one wrote it.
  explicit UnsavedCopies(std::function<Result<std::string>()> folder,
                         std::string program_version = {});
  ~UnsavedCopies();
  UnsavedCopies(const UnsavedCopies&) = delete;
  UnsavedCopies& operator=(const UnsavedCopies&) = delete;

  // Writes this window's copy of `play_root` with the time of now, replacing its one before at
  // once (the copy on disk is always whole, the old or the new), readable by this user only. A
  // `document` that check_editor_document refuses, or one larger than a read accepts, is not kept.
  // A state folder that is not a folder, is reached through a link, belongs to another user or
  // may be changed by others fails with a text that says so.
  Status keep(const std::string& play_root, const std::optional<std::string>& digest,
              std::string_view document);

  // Removes this window's copy of `play_root` (the one it kept, or the one it took over by
  // reading); no copy is no failure. Other windows' copies stay.
  Status discard(const std::string& play_root);

  // The newest copy of `play_root` whose window has ended (or this window's own), which from then
  // on is this window's copy; nothing when there is none (also when there is no usable folder for
  // copies). A copy is found by the folder it was made for, whatever spelling of its path opened
  // it. A copy that cannot be read (cut short, damaged, of another format, or of another
  // play-root) is moved aside under a name of its own, never removed, and the failure tells the
  // user so and where it went; a copy written by a newer version of the program stays where it
  // is, and the failure says which version wrote it. A failure of the system (an error reading
  // the folder or the file) moves nothing.
  Result<std::optional<UnsavedCopy>> read(const std::string& play_root);

  // Whether this window's latest changes are in a copy as far as it knows: what the notice after
  // a crash of the page tells the user. False after a failed keep, until one succeeds.
  bool holds_any() const;

  // The name (below the copies' folder) that copies of `play_root` begin with.
  static std::string name_prefix_for(const std::string& play_root);

 private:
  struct Slot {
    std::string name;     // of the copy's file, below the copies' folder
    FileDescriptor file;  // the copy itself, locked while this window owns it
    bool current = false;
    bool failed = false;
  };

  std::function<Result<std::string>()> folder_;
  std::string program_version_;
  mutable std::mutex mutex_;
  // By the play-root's canonical path.
  std::map<std::string, Slot> slots_;
  bool swept_ = false;
};

}  // namespace narvi
