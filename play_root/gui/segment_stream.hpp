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

#include "core/file_handles.hpp"
#include "core/gobject_handle.hpp"

namespace narvi::play_root {

struct FileRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

using Segment = std::variant<std::string, FileRange>;

std::uint64_t total_length(const std::vector<Segment>& segments);

// `file` may be null when no segment is a FileRange; it is closed when the last holder lets go.
// Reads run wherever GIO runs them (a worker thread for asynchronous reads); the stream itself is
// never read by two threads at once.
ObjectHandle<GInputStream> make_segment_stream(std::shared_ptr<const FileDescriptor> file,
                                               std::vector<Segment> segments);

}  // namespace narvi::play_root
