#pragma once
// The answer to one request of the `asset` scheme, worked out apart from WebKit so that every
// rule (scope, ranges, body layout) can be checked without a web view.
#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gobject_handle.hpp"
#include "play_root/gui/segment_stream.hpp"
#include "play_root/media_scope.hpp"

namespace narvi::play_root {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  bool operator==(const ByteRange&) const = default;
};

struct RangePlan {
  enum class Kind { whole, partial, unsatisfiable } kind = Kind::whole;
  std::vector<ByteRange> ranges;  // partial: one or more, ascending, not overlapping
};

// The Range header (as libsoup reads it) applied to a file of `size` bytes. A header that cannot
// be read asks for the whole file, as HTTP allows.
RangePlan plan_ranges(std::optional<std::string_view> range_header, std::uint64_t size);

// The body of a multipart/byteranges answer, the file's bytes left in place as file ranges.
std::vector<Segment> multipart_segments(const std::vector<ByteRange>& ranges, std::uint64_t size,
                                        std::string_view content_type, std::string_view boundary);

struct AssetRequest {
  std::string method;        // "GET", "HEAD", …
  std::string encoded_path;  // the URL's path, still percent-encoded
  std::optional<std::string> range;
};

struct AssetReply {
  unsigned status = 500;
  std::string content_type;  // empty: none
  std::vector<std::pair<std::string, std::string>> headers;
  ObjectHandle<GInputStream> body;
  std::uint64_t body_length = 0;

  const std::string* header(std::string_view name) const;
};

// Blocks on the file system; runs off the main thread.
AssetReply serve_asset(const MediaScope& scope, const AssetRequest& request,
                       const std::string& page_origin);

}  // namespace narvi::play_root
