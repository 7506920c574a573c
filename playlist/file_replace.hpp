#pragma once
// Replacing a file so that at every moment it holds either its old bytes or the new ones.
#include <sys/types.h>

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

// Writes `text` to a temporary file beside the target, flushes it to disk and renames it over the
// target. A symbolic link at `path` is followed, so the link stays and its target is replaced; the
// target's permission bits (and, where allowed, its owner) carry over. A target that this user may
// not write fails with the system's error before anything is created. On failure the temporary
// file is removed; one left behind by a killed process is removed by the next call.
Status replace_file(const std::string& path, std::string_view text,
                    const FileOps& ops = system_file_ops());

// Name prefix and suffix of the temporary files made for `target_name` (a base name).
std::string temporary_prefix(std::string_view target_name);
inline constexpr std::string_view temporary_suffix = ".tmp";

}  // namespace narvi::detail
