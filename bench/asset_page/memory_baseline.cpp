#include "bench/asset_page/memory_baseline.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/gobject_handle.hpp"

namespace {

// Handed out over and over by the memory baseline: the bytes of a long answer are never all held
// at once, as with a file streamed from the page cache. Pseudo-random, so nothing along the way
// can profit from a repeating pattern shorter than the buffer.
const std::vector<char>& baseline_bytes() {
  static const std::vector<char> bytes = [] {
    std::vector<char> b(256 * 1024);
    std::uint32_t x = 2463534242u;
    for (char& c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return b;
  }();
  return bytes;
}

}  // namespace

extern "C" {

// Like the file streams it stands in for: a plain blocking read_fn and no pollable interface, so
// GIO runs its reads on worker threads exactly as it runs the file's.
struct NarviMemoryBaselineStream {
  GInputStream parent_instance;
  guint64 length;
  guint64 position;
};

struct NarviMemoryBaselineStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(NarviMemoryBaselineStream, narvi_memory_baseline_stream, G_TYPE_INPUT_STREAM)

static gssize narvi_memory_baseline_stream_read(GInputStream* stream, void* buffer, gsize count,
                                                GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<NarviMemoryBaselineStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  const std::vector<char>& bytes = baseline_bytes();
  const gsize total = static_cast<gsize>(std::min<guint64>(count, self->length - self->position));
  char* out = static_cast<char*>(buffer);
  gsize filled = 0;
  while (filled < total) {
    const gsize at = static_cast<gsize>((self->position + filled) % bytes.size());
    const gsize n = std::min<gsize>(total - filled, bytes.size() - at);
    std::memcpy(out + filled, bytes.data() + at, n);
    filled += n;
  }
  self->position += filled;
  return static_cast<gssize>(filled);
}

static void narvi_memory_baseline_stream_class_init(NarviMemoryBaselineStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = narvi_memory_baseline_stream_read;
}

static void narvi_memory_baseline_stream_init(NarviMemoryBaselineStream* self) {
  self->length = 0;
  self->position = 0;
}
}

namespace narvi::bench {
namespace {

using play_root::AssetReply;
using play_root::AssetRequest;

constexpr std::string_view kMemoryBaselinePrefix = ".narvi-bench/memory/";

// The length asked for by a memory-baseline path, in either URL form the page may build
// ("/.narvi-bench/…" or the percent-encoded absolute path, which decodes to "//.narvi-bench/…").
std::optional<std::uint64_t> memory_baseline_length(std::string_view decoded) {
  while (!decoded.empty() && decoded.front() == '/') decoded.remove_prefix(1);
  if (!decoded.starts_with(kMemoryBaselinePrefix)) return std::nullopt;
  decoded.remove_prefix(kMemoryBaselinePrefix.size());
  std::uint64_t length = 0;
  const char* const last = decoded.data() + decoded.size();
  const auto [end, error] = std::from_chars(decoded.data(), last, length);
  if (decoded.empty() || error != std::errc{} || end != last) return std::nullopt;
  // WebKit takes the length as a signed 64-bit number.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<gint64>::max())) return std::nullopt;
  return length;
}

AssetReply memory_baseline_reply(std::uint64_t length, const AssetRequest& request,
                                 const std::string& page_origin) {
  AssetReply reply;
  reply.status = 200;
  reply.content_type = "application/octet-stream";
  // The headers of a whole-file answer, less Accept-Ranges: ranges are not offered here.
  reply.headers = {
      {"Access-Control-Allow-Origin", page_origin},
      {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length"},
      {"Content-Type", reply.content_type},
      {"Content-Length", std::to_string(length)}};
  reply.body_length = request.method == "HEAD" ? 0 : length;
  auto* stream = static_cast<NarviMemoryBaselineStream*>(
      g_object_new(narvi_memory_baseline_stream_get_type(), nullptr));
  stream->length = reply.body_length;
  reply.body = ObjectHandle<GInputStream>(G_INPUT_STREAM(stream));
  return reply;
}

}  // namespace

bool memory_baseline_allowed(bool automation, const char* switch_value) {
  return automation && switch_value != nullptr && std::strcmp(switch_value, "1") == 0;
}

AssetReply answer_with_memory_baseline(const play_root::MediaScope& scope,
                                       const AssetRequest& request,
                                       const std::string& page_origin) {
  if (const auto length =
          memory_baseline_length(play_root::decode_asset_path(request.encoded_path)))
    return memory_baseline_reply(*length, request, page_origin);
  return play_root::serve_asset(scope, request, page_origin);
}

void prepare_memory_baseline() { baseline_bytes(); }

}  // namespace narvi::bench
