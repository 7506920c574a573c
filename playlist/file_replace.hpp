#pragma once
// Replacing a file so that at every moment it holds either its old bytes or the new ones.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace narvi::detail {

// The system calls whose failures are rare enough that tests force them through here, and through
// which tests stage another program's write at a chosen moment.
struct FileOps {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  // Puts the new file in the target's place, replacing what is there.
  int (*rename)(const char* from, const char* to);
  // Puts the new file in the target's place only while there is nothing there (EEXIST else).
  int (*rename_noreplace)(const char* from, const char* to);
  // Reads of the file that a save compares before it replaces it.
  ssize_t (*read)(int fd, void* buffer, size_t size);
};
FileOps system_file_ops();

struct ReplaceOptions {
  // Runs once the new text is complete on disk beside the target, just before it takes the
  // target's place, with the target's path (links followed): the last moment to find that the
  // target is no longer what the caller expects. A failure abandons the replacement with it.
  std::function<Status(const std::string& target)> before_replacing;
  // Rename without replacing: a file that appears at the target after `before_replacing` found
  // none is left in place, and the call fails with what `when_taken` answers (by default the
  // system's text for EEXIST).
  bool keep_existing = false;
  std::function<Status(const std::string& target)> when_taken;
  // The new file's permission bits, exactly, whatever the old file had; by default they carry
  // over from the old file (0666 less the umask for a new one).
  std::optional<mode_t> mode;
  // Whether a symbolic link at the path is followed (its target replaced) or replaced itself.
  bool follow_links = true;
};

// Writes `text` to a temporary file beside the target, flushes it to disk and renames it over the
// target. A symbolic link at `path` is followed (unless told otherwise), so the link stays and its
// target is replaced; the target's permission bits (and, where allowed, its owner) carry over. A
// target that this user may not write fails with the system's error before anything is created.
// On failure the temporary file is removed. The temporary is locked while it is written, and a
// call removes only the temporaries beside its target whose lock it can take: those of a killed
// process, never one that another process is still writing.
Status replace_file(const std::string& path, std::string_view text,
                    const FileOps& ops = system_file_ops(), const ReplaceOptions& options = {});

// Where the bytes of `file` really live: symbolic links followed one by one, so that a dangling
// link still names the file to create.
Result<std::string> follow_links(std::string file);

// Name prefix and suffix of the temporary files made for `target_name` (a base name).
std::string temporary_prefix(std::string_view target_name);
inline constexpr std::string_view temporary_suffix = ".tmp";

}  // namespace narvi::detail
