/*
 * Presents a list of literal strings and file ranges to GIO as one continuous input stream.
 * make_segment_stream() fills the state that instance init allocated, and segment_read() moves a
 * cursor (segment index plus bytes consumed) through it. Closing drops the stream's share of the
 * file, while finalizing frees the state itself. File bytes are read with pread() at explicit
 * positions, so the descriptor's own offset is neither used nor moved.
 */
#include "play_root/gui/segment_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <unistd.h>

#include "core/result.hpp"

namespace {

// The cursor rule: `consumed` goes back to 0 whenever `index` advances, and `index` equal to the
// number of segments means the end of the stream.
struct SegmentState {
  std::shared_ptr<const narvi::FileDescriptor> file;
  std::vector<narvi::play_root::Segment> segments;
  std::size_t index = 0;       // current segment
  std::uint64_t consumed = 0;  // bytes of the current segment already read
};

}  // namespace

extern "C" {

struct NarviSegmentStream {
  GInputStream parent_instance;
  SegmentState* state;
};

struct NarviSegmentStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(NarviSegmentStream, narvi_segment_stream, G_TYPE_INPUT_STREAM)
}

namespace {

gssize segment_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
  SegmentState& s = *reinterpret_cast<NarviSegmentStream*>(stream)->state;
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  char* out = static_cast<char*>(buffer);
  gsize filled = 0;
  // Empty segments are stepped over inside the loop, because returning 0 for one would tell the
  // reader that the stream has ended. With "abc" followed by the range {10, 5}, a read of 4 bytes
  // takes "abc" and one byte at offset 10; the next read goes on at offset 11.
  while (filled < count && s.index < s.segments.size()) {
    narvi::play_root::Segment& segment = s.segments[s.index];
    const gsize wanted = count - filled;
    if (const std::string* bytes = std::get_if<std::string>(&segment)) {
      const std::size_t n = std::min<std::uint64_t>(wanted, bytes->size() - s.consumed);
      std::memcpy(out + filled, bytes->data() + s.consumed, n);
      filled += n;
      s.consumed += n;
      if (s.consumed == bytes->size()) {
        ++s.index;
        s.consumed = 0;
      }
      continue;
    }
    const auto& range = std::get<narvi::play_root::FileRange>(segment);
    const std::size_t n = std::min<std::uint64_t>(wanted, range.length - s.consumed);
    if (n > 0) {
      if (!s.file) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "Stream is already closed");
        return -1;
      }
      const ssize_t got =
          pread(s.file->get(), out + filled, n, static_cast<off_t>(range.offset + s.consumed));
      if (got < 0) {
        if (errno == EINTR) continue;
        // Kept at once, since later calls may overwrite errno.
        const int err = errno;
        // What was read so far is delivered; the error comes with the next read.
        if (filled > 0) return static_cast<gssize>(filled);
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(err),
                            narvi::os_error_text(err).c_str());
        return -1;
      }
      // The file ended inside the range. Bytes already gathered go out first; the cursor stays
      // here, so the next read meets the same end and reports it instead of passing for a normal
      // end of stream.
      if (got == 0) {
        if (filled > 0) return static_cast<gssize>(filled);
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                            "The file became shorter while it was being read");
        return -1;
      }
      filled += static_cast<gsize>(got);
      s.consumed += static_cast<std::uint64_t>(got);
      // One system call per read call is enough; the caller comes back for more.
      if (s.consumed < range.length) break;
    }
    ++s.index;
    s.consumed = 0;
  }
  return static_cast<gssize>(filled);
}

gboolean segment_close(GInputStream* stream, GCancellable*, GError**) {
  SegmentState& s = *reinterpret_cast<NarviSegmentStream*>(stream)->state;
  // The state outlives closing because segment_read() dereferences it without a check.
  s.file.reset();
  return TRUE;
}

}  // namespace

extern "C" {

static void narvi_segment_stream_finalize(GObject* object) {
  // Freed before chaining up, as the parent's finalize must run last.
  delete reinterpret_cast<NarviSegmentStream*>(object)->state;
  G_OBJECT_CLASS(narvi_segment_stream_parent_class)->finalize(object);
}

static void narvi_segment_stream_class_init(NarviSegmentStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = narvi_segment_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = segment_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = segment_close;
}

static void narvi_segment_stream_init(NarviSegmentStream* self) {
  // GObject hands out zero-filled memory and runs no C++ constructors, so the members that need
  // one live behind this pointer.
  self->state = new SegmentState();
}
}

namespace narvi::play_root {

// Ranges count with their declared length, without a look at the file; an empty list gives 0.
std::uint64_t total_length(const std::vector<Segment>& segments) {
  std::uint64_t total = 0;
  for (const Segment& s : segments) {
    if (const std::string* bytes = std::get_if<std::string>(&s))
      total += bytes->size();
    else
      total += std::get<FileRange>(s).length;
  }
  return total;
}

ObjectHandle<GInputStream> make_segment_stream(std::shared_ptr<const FileDescriptor> file,
                                               std::vector<Segment> segments) {
  auto* stream =
      static_cast<NarviSegmentStream*>(g_object_new(narvi_segment_stream_get_type(), nullptr));
  stream->state->file = std::move(file);
  stream->state->segments = std::move(segments);
  return ObjectHandle<GInputStream>(G_INPUT_STREAM(stream));
}

}  // namespace narvi::play_root
