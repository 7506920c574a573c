#pragma once
// Replacing a file so that at every moment it holds either its old bytes or the new ones.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace narvi::detail {

// The system calls whose failures are rare enough that tests force them through here.
struct FileOps {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
FileOps system_file_ops();

struct ReplaceOptions {
  // Runs once the new text is complete on disk beside the target, just before it takes the
  // target's place, with the target's path (links followed): the last moment to find that the
  // target is no longer what the caller expects. A failure abandons the replacement with it.
  std::function<Status(const std::string& target)> before_replacing;
  // The new file's permission bits, exactly, whatever the old file had; by default they carry
  // over from the old file (0666 less the umask for a new one).
  std::optional<mode_t> mode;
};

// Writes `text` to a temporary file beside the target, flushes it to disk and renames it over the
// target. A symbolic link at `path` is followed, so the link stays and its target is replaced; the
// target's permission bits (and, where allowed, its owner) carry over. A target that this user may
// not write fails with the system's error before anything is created. On failure the temporary
// file is removed; one left behind by a killed process is removed by the next call.
Status replace_file(const std::string& path, std::string_view text,
                    const FileOps& ops = system_file_ops(), const ReplaceOptions& options = {});

// Name prefix and suffix of the temporary files made for `target_name` (a base name).
std::string temporary_prefix(std::string_view target_name);
inline constexpr std::string_view temporary_suffix = ".tmp";

}  // namespace narvi::detail
