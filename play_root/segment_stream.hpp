#pragma once
// A GInputStream that yields a fixed sequence of pieces: literal bytes and ranges of one open
// file. It ends exactly where the last piece ends, however long the file is, because WebKit reads
// a response stream to its end whatever length was declared.
#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "play_root/gobject_handle.hpp"

namespace narvi::play_root {

// Owns a file descriptor; closed when the last holder lets go.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct FileRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

using Segment = std::variant<std::string, FileRange>;

std::uint64_t total_length(const std::vector<Segment>& segments);

// `file` may be null when no segment is a FileRange. Reads run wherever GIO runs them (a worker
// thread for asynchronous reads); the stream itself is never read by two threads at once.
ObjectHandle<GInputStream> make_segment_stream(std::shared_ptr<FileHandle> file,
                                               std::vector<Segment> segments);

}  // namespace narvi::play_root
