/*
 * Works out the answer to one asset request: status, headers and a stream that yields the body
 * later. serve_asset opens the path through the scope, checks what the descriptor refers to,
 * guesses a type and lets plan_ranges choose between whole, partial and unsatisfiable. The body is
 * a list of segments, literal text or spans of the file, and lengths are summed from that list, so
 * only a short head of the file is read here. Failures leave early through plain_reply.
 */
#include "play_root/gui/asset_response.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsoup/soup.h>

#include "core/result.hpp"

namespace narvi::play_root {
namespace {

struct HeadersUnref {
  void operator()(SoupMessageHeaders* h) const { soup_message_headers_unref(h); }
};

// Both ends are inclusive: first 0, last 99, size 1000 gives "bytes 0-99/1000".
std::string content_range(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

// The boundary must not occur in the file's bytes, which are not searched for it; a random UUID
// makes a clash very unlikely. Without its four dashes it adds 32 characters to the prefix, 38 in
// all.
std::string new_boundary() {
  const GText uuid(g_uuid_string_random());
  std::string boundary = "narvi-";
  for (const char* p = uuid.get(); *p != '\0'; ++p)
    if (*p != '-') boundary += *p;
  return boundary;
}

std::string guess_content_type(int fd, const std::string& path) {
  char head[4096];
  ssize_t got;
  do {
    // pread leaves the descriptor's offset alone. If the read fails or the file is empty, the
    // length passed on is 0 and the guess rests on the name.
    got = pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  const GText base(g_path_get_basename(path.c_str()));
  const GText type(g_content_type_guess(base.get(), reinterpret_cast<const guchar*>(head),
                                        got > 0 ? static_cast<gsize>(got) : 0, nullptr));
  const GText mime(g_content_type_get_mime_type(type.get()));
  return mime ? std::string(mime.get()) : std::string("application/octet-stream");
}

AssetReply plain_reply(unsigned status, const std::string& page_origin, std::string text = {}) {
  AssetReply reply;
  reply.status = status;
  // Errors carry the origin header too, otherwise the page's fetch() could not see their status or
  // text.
  reply.headers = {{"Access-Control-Allow-Origin", page_origin}};
  if (!text.empty()) reply.content_type = "text/plain; charset=utf-8";
  // The length has to be taken before the text is moved into its segment.
  reply.body_length = text.size();
  std::vector<Segment> segments;
  if (!text.empty()) segments.emplace_back(std::move(text));
  reply.body = make_segment_stream(nullptr, std::move(segments));
  return reply;
}

}  // namespace

const std::string* AssetReply::header(std::string_view name) const {
  // Header names compare without regard to case. The first match wins, and the pointer holds only
  // while `headers` is unchanged.
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0)
      return &value;
  return nullptr;
}

RangePlan plan_ranges(std::optional<std::string_view> range_header, std::uint64_t size) {
  if (!range_header) return {};
  const std::unique_ptr<SoupMessageHeaders, HeadersUnref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST));
  soup_message_headers_append(headers.get(), "Range", std::string(*range_header).c_str());
  SoupRange* parsed = nullptr;
  int count = 0;
  if (!soup_message_headers_get_ranges(headers.get(), static_cast<goffset>(size), &parsed, &count))
    return {};
  // libsoup leaves ranges as written: ends past the file and suffixes longer than the file are
  // not clipped, and nothing is checked against the size.
  std::vector<ByteRange> ranges;
  // Each range is clipped to the file, and those wholly outside it are dropped. For a 200-byte
  // file, a suffix of 500 starts at -300 and becomes 0-199, 150-999 becomes 150-199, and 200-300
  // is dropped. In an empty file no range survives.
  for (int i = 0; i < count; ++i) {
    const goffset first = std::max<goffset>(parsed[i].start, 0);
    if (static_cast<std::uint64_t>(first) >= size) continue;
    const goffset last = std::min<goffset>(parsed[i].end, static_cast<goffset>(size) - 1);
    if (last < first) continue;
    ranges.push_back({static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)});
  }
  soup_message_headers_free_ranges(headers.get(), parsed);
  // The header was readable but nothing in it lies within the file, so this is an error, not a
  // request for the whole file.
  if (ranges.empty()) return {RangePlan::Kind::unsatisfiable, {}};
  // Sorting by start lets one pass merge overlaps by looking only at the last merged range. 0-99
  // and 50-149 become 0-149; 0-99 and 100-199 merely touch and stay two parts. Parts are therefore
  // sent in file order, not in the order asked for.
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  std::vector<ByteRange> merged;
  for (const ByteRange& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().last)
      merged.back().last = std::max(merged.back().last, r.last);
    else
      merged.push_back(r);
  }
  return {RangePlan::Kind::partial, std::move(merged)};
}

std::vector<Segment> multipart_segments(const std::vector<ByteRange>& ranges, std::uint64_t size,
                                        std::string_view content_type, std::string_view boundary) {
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // The line break before a boundary belongs to the delimiter, not to the preceding part's data,
    // so the first part has none.
    std::string head = i == 0 ? "" : "\r\n";
    head.append("--").append(boundary).append("\r\n");
    head.append("Content-Type: ").append(content_type).append("\r\n");
    head.append("Content-Range: ").append(content_range(ranges[i].first, ranges[i].last, size));
    head.append("\r\n\r\n");
    segments.emplace_back(std::move(head));
    // `last` is inclusive, hence the 1: 0-99 is 100 bytes.
    segments.emplace_back(FileRange{ranges[i].first, ranges[i].last - ranges[i].first + 1});
  }
  segments.emplace_back("\r\n--" + std::string(boundary) + "--\r\n");
  return segments;
}

AssetReply serve_asset(const MediaScope& scope, const AssetRequest& request,
                       const std::string& page_origin) {
  OpenedMedia opened = scope.open(decode_asset_path(request.encoded_path));
  if (opened.kind == OpenedMedia::Kind::refused) return plain_reply(403, page_origin);
  if (opened.kind == OpenedMedia::Kind::unreadable)
    return plain_reply(500, page_origin, opened.error_text);

  // Taken before the move below empties opened.file; the number stays usable as long as `file`
  // holds the descriptor.
  const int fd = opened.file.get();
  const auto file = std::make_shared<const FileDescriptor>(std::move(opened.file));
  struct stat st;
  // Asking the open descriptor, not the path, ties size and type to the very file that will be
  // read, even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) return plain_reply(500, page_origin, os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return plain_reply(500, page_origin, os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return plain_reply(500, page_origin, "Not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string type = guess_content_type(fd, opened.path);
  const RangePlan plan = plan_ranges(request.range, size);

  AssetReply reply;
  reply.headers = {
      {"Access-Control-Allow-Origin", page_origin},
      {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length"},
      {"Accept-Ranges", "bytes"}};
  std::vector<Segment> segments;
  switch (plan.kind) {
    case RangePlan::Kind::whole:
      reply.status = 200;
      reply.content_type = type;
      segments.emplace_back(FileRange{0, size});
      break;
    case RangePlan::Kind::unsatisfiable:
      reply.status = 416;
      reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      break;
    case RangePlan::Kind::partial:
      reply.status = 206;
      // A single range is sent bare with its own Content-Range header. This also covers several
      // requested ranges that merged into one.
      if (plan.ranges.size() == 1) {
        const ByteRange& r = plan.ranges.front();
        reply.content_type = type;
        reply.headers.emplace_back("Content-Range", content_range(r.first, r.last, size));
        segments.emplace_back(FileRange{r.first, r.last - r.first + 1});
      } else {
        const std::string boundary = new_boundary();
        reply.content_type = "multipart/byteranges; boundary=" + boundary;
        segments = multipart_segments(plan.ranges, size, type, boundary);
      }
      break;
  }
  // Measured before HEAD drops the segments. For a 1000-byte file, HEAD then declares
  // Content-Length 1000 while body_length is 0.
  const std::uint64_t length = total_length(segments);
  if (!reply.content_type.empty()) reply.headers.emplace_back("Content-Type", reply.content_type);
  reply.headers.emplace_back("Content-Length", std::to_string(length));
  // A HEAD answer carries the headers of the GET answer and no body.
  if (request.method == "HEAD") segments.clear();
  reply.body_length = total_length(segments);
  reply.body = make_segment_stream(file, std::move(segments));
  return reply;
}

}  // namespace narvi::play_root
