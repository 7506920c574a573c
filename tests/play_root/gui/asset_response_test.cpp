/*
 * Tests how a request for a local file becomes a reply with status, headers and body, first the
 * parts and then the whole. plan_ranges turns a Range header and a file size into byte ranges,
 * multipart_segments puts part headers around them, and make_segment_stream delivers texts and
 * file slices as one input stream. The ServeAsset tests then call serve_asset on a small folder
 * tree of which one folder is in the scope. Bodies are mostly compared byte for byte, with a
 * repeating alphabet as file content.
 */
#include "play_root/gui/asset_response.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "play_root/gui/segment_stream.hpp"
#include "tests/play_root/fixture.hpp"
#include "tests/play_root/gui/read_stream.hpp"

namespace narvi::play_root {
namespace {

using testing::TempDir;
using Kind = RangePlan::Kind;

using testing::read_all;

// A file whose byte at offset i is 'a' + i % 26, so that any slice tells where it came from.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Callers pass the result on as a temporary, so it is the stream's own reference that keeps the
// descriptor open while it is read.
std::shared_ptr<const FileDescriptor> open_file(const std::string& path) {
  return std::make_shared<const FileDescriptor>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(PlanRanges, ReadsTheHeaderWithLibsoupAndFitsItToTheFile) {
  // Both ends of a range are inclusive: the last 100 of 1000 bytes are 900 to 999. Ends past the
  // file are cut back, overlapping ranges merge (0-10 and 5-20 give 0-20), and a range that starts
  // at or after the size is dropped. The plan is unsatisfiable only when no range is left.
  const struct {
    std::optional<std::string> header;
    std::uint64_t size;
    Kind kind;
    std::vector<ByteRange> ranges;
  } cases[] = {
      {std::nullopt, 1000, Kind::whole, {}},
      {"bytes=0-99", 1000, Kind::partial, {{0, 99}}},
      {"bytes=-100", 1000, Kind::partial, {{900, 999}}},
      {"bytes=900-", 1000, Kind::partial, {{900, 999}}},
      {"bytes=999-", 1000, Kind::partial, {{999, 999}}},
      {"bytes=0-5000", 1000, Kind::partial, {{0, 999}}},
      {"bytes=-2000", 1000, Kind::partial, {{0, 999}}},
      {"bytes=0-0,-1", 1000, Kind::partial, {{0, 0}, {999, 999}}},
      {"bytes=0-10,5-20,100-200", 1000, Kind::partial, {{0, 20}, {100, 200}}},
      {"bytes=2000-3000,0-5", 1000, Kind::partial, {{0, 5}}},
      {"bytes=-1000,0-5", 1000, Kind::partial, {{0, 999}}},
      {"bytes= 0-5 , 7-9", 1000, Kind::partial, {{0, 5}, {7, 9}}},
      {"bytes=2000-3000", 1000, Kind::unsatisfiable, {}},
      {"bytes=1000-", 1000, Kind::unsatisfiable, {}},
      {"bytes=-0", 1000, Kind::unsatisfiable, {}},
      {"bytes=0-0", 0, Kind::unsatisfiable, {}},
      {"bytes=-5", 0, Kind::unsatisfiable, {}},
      // Headers that cannot be read ask for the whole file.
      {"bytes=5-2", 1000, Kind::whole, {}},
      {"bytes=abc", 1000, Kind::whole, {}},
      {"items=0-5", 1000, Kind::whole, {}},
      {"bytes=-", 1000, Kind::whole, {}},
      {"bytes=1-2-3", 1000, Kind::whole, {}},
      {"bytes=0-99999999999999999999999", 1000, Kind::whole, {}},
      {"", 1000, Kind::whole, {}},
  };
  for (const auto& c : cases) {
    // "(none)" tells a request without the header from one with an empty header, which are
    // separate rows.
    SCOPED_TRACE(c.header.value_or("(none)"));
    const RangePlan plan = plan_ranges(c.header, c.size);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.ranges, c.ranges);
  }
}

TEST(SegmentStream, EndsWhereTheLastSegmentEndsWhateverTheBufferSize) {
  TempDir t;
  const std::string content = pattern(100000);
  const std::string path = t.file("f.bin", content);
  // The body has 5012 bytes, so 1 and 7 split the segments over many reads, while the two larger
  // sizes could take all of it at once.
  for (gsize chunk : {gsize(1), gsize(7), gsize(8192), gsize(1 << 20)}) {
    SCOPED_TRACE(chunk);
    // FileRange holds an offset and a length, unlike ByteRange with its inclusive end. The empty
    // text and the zero-length range must be passed over: a read that returns 0 means the end of
    // the stream and would lose what follows.
    const ObjectHandle<GInputStream> s = make_segment_stream(
        open_file(path), {std::string("<"), FileRange{1000, 5000}, std::string(""),
                          FileRange{99990, 10}, std::string(">"), FileRange{5, 0}});
    EXPECT_EQ(read_all(s.get(), chunk),
              "<" + content.substr(1000, 5000) + content.substr(99990) + ">");
  }
}

TEST(SegmentStream, FileShorterThanPromisedIsAnErrorNotAShortBody) {
  TempDir t;
  const std::string path = t.file("f.bin", pattern(100));
  const ObjectHandle<GInputStream> s = make_segment_stream(open_file(path), {FileRange{50, 100}});
  char buffer[200];
  // Of the 100 bytes promised from offset 50 only 50 exist. They are delivered first, and the
  // shortage shows on the next read, where a result of 0 would look like a regular end.
  EXPECT_EQ(g_input_stream_read(s.get(), buffer, sizeof buffer, nullptr, nullptr), 50);
  GError* raw = nullptr;
  EXPECT_EQ(g_input_stream_read(s.get(), buffer, sizeof buffer, nullptr, &raw), -1);
  const ErrorHandle error(raw);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "The file became shorter while it was being read");
}

TEST(SegmentStream, AsynchronousReadsRunOffTheCallingThread) {
  TempDir t;
  const std::string content = pattern(300000);
  const std::string path = t.file("f.bin", content);
  const ObjectHandle<GInputStream> s = make_segment_stream(open_file(path), {FileRange{0, 300000}});
  struct Reading {
    GMainLoop* loop;
    std::string got;
    std::string error;
  } reading{g_main_loop_new(nullptr, FALSE), {}, {}};
  // Read 8 KiB at a time until the end, as WebKit does.
  struct Step {
    // A GInputStream allows one pending operation at a time, so each read is started from the
    // callback of the one before. 300000 bytes take at least 37 reads with data, then an empty one
    // that ends the loop.
    static void next(GInputStream* stream, Reading* r) {
      g_input_stream_read_bytes_async(stream, 8192, G_PRIORITY_DEFAULT, nullptr, done, r);
    }
    static void done(GObject* source, GAsyncResult* result, gpointer data) {
      auto* r = static_cast<Reading*>(data);
      GError* raw = nullptr;
      GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw);
      const ErrorHandle error(raw);
      const BytesHandle owned(bytes);
      // The error is tested first because bytes is null after a failed read and must not reach
      // g_bytes_get_size.
      if (error || g_bytes_get_size(bytes) == 0) {
        if (error) r->error = error->message;
        g_main_loop_quit(r->loop);
        return;
      }
      gsize n = 0;
      const auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &n));
      r->got.append(p, n);
      next(G_INPUT_STREAM(source), r);
    }
  };
  // This only starts the first read; its callback needs the main loop, so done cannot call quit
  // before the loop runs. The reading variable outlives all callbacks because the loop returns
  // only after the last one.
  Step::next(s.get(), &reading);
  g_main_loop_run(reading.loop);
  g_main_loop_unref(reading.loop);
  EXPECT_EQ(reading.error, "");
  EXPECT_EQ(reading.got, content);
}

TEST(MultipartSegments, LaysOutPartsThatLibsoupReadsBack) {
  TempDir t;
  const std::string content = pattern(1000);
  const std::string path = t.file("f.bin", content);
  const std::vector<ByteRange> ranges = {{0, 2}, {10, 14}, {998, 999}};
  const ObjectHandle<GInputStream> s =
      make_segment_stream(open_file(path), multipart_segments(ranges, 1000, "video/mp4", "BOUND"));
  const std::string body = read_all(s.get());
  // The line break before each later boundary belongs to the boundary, not to the part's data. The
  // letters follow from the offsets: 998 % 26 is 10, so the last part starts with "k", as the part
  // at offset 10 does.
  EXPECT_EQ(body,
            "--BOUND\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-2/1000\r\n\r\nabc"
            "\r\n--BOUND\r\nContent-Type: video/mp4\r\nContent-Range: bytes 10-14/1000\r\n\r\nklmno"
            "\r\n--BOUND\r\nContent-Type: video/mp4\r\nContent-Range: bytes 998-999/1000\r\n\r\nkl"
            "\r\n--BOUND--\r\n");
  // The length computed from the segments alone must equal the number of bytes really streamed.
  EXPECT_EQ(total_length(multipart_segments(ranges, 1000, "video/mp4", "BOUND")), body.size());
}

// The whole request path without WebKit: scope, file, ranges, headers and body.
class ServeAsset : public ::testing::Test {
 protected:
  // The signature adds 8 bytes to the pattern, which makes the file 3008 bytes long, the total
  // seen in the Content-Range values below. Only "show" enters the scope, so outside.png exists
  // but must be refused.
  void SetUp() override {
    // A PNG signature so that the content type comes from the bytes, not only the name.
    png = std::string("\x89PNG\r\n\x1a\n", 8) + pattern(3000);
    t.file("show/images/b.png", png);
    t.file("show/images/.hidden.png", png);
    t.file("show/videos/empty.mp4", "");
    t.dir("show/videos/folder");
    ASSERT_EQ(mkfifo((t / "show/videos/pipe.mp4").c_str(), 0644), 0);
    t.file("outside.png", png);
    ASSERT_TRUE(scope.add(t / "show").ok());
  }
  AssetReply get(const std::string& rel, std::optional<std::string> range = std::nullopt,
                 std::string method = "GET") {
    return serve_asset(scope, {std::move(method), t / rel, std::move(range)}, origin);
  }
  static std::string header(const AssetReply& r, std::string_view name) {
    const std::string* v = r.header(name);
    return v ? *v : "(absent)";
  }
  // Reads the stream to its end, so call it once for each reply. Every use also checks that
  // body_length matches the bytes delivered.
  static std::string body(const AssetReply& r) {
    const std::string b = read_all(r.body.get());
    EXPECT_EQ(b.size(), r.body_length);
    return b;
  }

  TempDir t;
  MediaScope scope;
  std::string png;
  const std::string origin = "narvi://localhost";
};

TEST_F(ServeAsset, WholeFileAnswersWithLengthTypeAndCrossOriginHeaders) {
  const AssetReply r = get("show/images/b.png");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.content_type, "image/png");
  // The lower-case name is deliberate: header lookup has to ignore case.
  EXPECT_EQ(header(r, "content-type"), "image/png");
  EXPECT_EQ(header(r, "Content-Length"), std::to_string(png.size()));
  EXPECT_EQ(header(r, "Accept-Ranges"), "bytes");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), origin);
  EXPECT_EQ(header(r, "Access-Control-Expose-Headers"),
            "Accept-Ranges, Content-Range, Content-Length");
  EXPECT_EQ(body(r), png);

  const AssetReply head = get("show/images/b.png", std::nullopt, "HEAD");
  EXPECT_EQ(head.status, 200u);
  // A HEAD reply states the length of the file although its own body is empty, so Content-Length
  // and body_length differ here.
  EXPECT_EQ(header(head, "Content-Length"), std::to_string(png.size()));
  EXPECT_EQ(body(head), "");
}

TEST_F(ServeAsset, RangesAnswerPartialContentOrNotSatisfiable) {
  // Offset 8 is the first byte after the signature, and 8 to 17 inclusive makes 10 bytes.
  const AssetReply one = get("show/images/b.png", "bytes=8-17");
  EXPECT_EQ(one.status, 206u);
  EXPECT_EQ(header(one, "Content-Range"), "bytes 8-17/3008");
  EXPECT_EQ(header(one, "Content-Length"), "10");
  EXPECT_EQ(body(one), png.substr(8, 10));

  // "-4" asks for the last four bytes, 3004 to 3007 of 3008.
  const AssetReply many = get("show/images/b.png", "bytes=0-3,-4");
  EXPECT_EQ(many.status, 206u);
  const std::string type = header(many, "Content-Type");
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
  EXPECT_EQ(many.content_type, type);
  const std::string b = body(many);
  EXPECT_EQ(header(many, "Content-Length"), std::to_string(b.size()));
  // Read the body back with libsoup's multipart parser.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The parser takes the boundary from this header, so it must be set before the body is parsed.
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  GBytes* bytes = g_bytes_new(b.data(), b.size());
  SoupMultipart* multipart = soup_multipart_new_from_message(headers, bytes);
  ASSERT_NE(multipart, nullptr);
  ASSERT_EQ(soup_multipart_get_length(multipart), 2);
  const struct {
    const char* range;
    std::string data;
  } parts[] = {{"bytes 0-3/3008", png.substr(0, 4)}, {"bytes 3004-3007/3008", png.substr(3004)}};
  for (int i = 0; i < 2; ++i) {
    SoupMessageHeaders* part_headers = nullptr;
    GBytes* part_body = nullptr;
    // The part's headers and body stay owned by the multipart object, so they are not released
    // here and must not be used after soup_multipart_free.
    ASSERT_TRUE(soup_multipart_get_part(multipart, i, &part_headers, &part_body));
    EXPECT_STREQ(soup_message_headers_get_one(part_headers, "Content-Range"), parts[i].range);
    EXPECT_STREQ(soup_message_headers_get_one(part_headers, "Content-Type"), "image/png");
    gsize n = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(part_body, &n));
    EXPECT_EQ(std::string(p, n), parts[i].data);
  }
  soup_multipart_free(multipart);
  g_bytes_unref(bytes);
  soup_message_headers_unref(headers);

  const AssetReply none = get("show/images/b.png", "bytes=5000-");
  EXPECT_EQ(none.status, 416u);
  EXPECT_EQ(header(none, "Content-Range"), "bytes */3008");
  EXPECT_EQ(body(none), "");
  // An empty file has no byte at offset 0, so even "bytes=0-" cannot be satisfied.
  const AssetReply empty = get("show/videos/empty.mp4", "bytes=0-");
  EXPECT_EQ(empty.status, 416u);
  EXPECT_EQ(header(empty, "Content-Range"), "bytes */0");

  // A range that ends before it starts is malformed, not unsatisfiable: the header is ignored and
  // the whole file sent.
  const AssetReply malformed = get("show/images/b.png", "bytes=9-3");
  EXPECT_EQ(malformed.status, 200u);
  EXPECT_EQ(body(malformed), png);
}

TEST_F(ServeAsset, RefusalsAndFailuresCarryNoFileBytes) {
  const struct {
    std::string rel;
    unsigned status;
    std::string body;
  } cases[] = {
      {"outside.png", 403, ""},
      {"show/images/.hidden.png", 403, ""},
      {"show/images/%2e%2e/../outside.png", 403, ""},
      {"show/images/missing.png", 500, "No such file or directory (os error 2)"},
      {"show/videos/folder", 500, "Is a directory (os error 21)"},
      {"show/videos/pipe.mp4", 500, "Not a regular file"},  // never waits for a writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    const AssetReply r = get(c.rel);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(body(r), c.body);
    // Refusals need the origin header too, since a browser hides the status of a cross-origin
    // reply without it from the page's script.
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(r.content_type, c.body.empty() ? "" : "text/plain; charset=utf-8");
  }
}

TEST_F(ServeAsset, UnreadableFileIsAServerErrorWithTheSystemText) {
  // The mode has to change before the switch to another user, who could not change a file owned by
  // this one.
  ASSERT_EQ(chmod((t / "show/images/b.png").c_str(), 0), 0);
  const std::string path = t / "show/images/b.png";
  const MediaScope* s = &scope;
  // The check may run in a forked child, where a failed EXPECT would not be counted in the parent.
  // It therefore calls serve_asset and read_all directly, not the fixture's body(), and reports by
  // its return value.
  testing::run_unprivileged([s, path]() -> std::string {
    const AssetReply r = serve_asset(*s, {"GET", path, std::nullopt}, "narvi://localhost");
    if (r.status != 500) return "status " + std::to_string(r.status);
    if (read_all(r.body.get()) != "Permission denied (os error 13)") return "wrong body";
    return "";
  });
}

TEST_F(ServeAsset, HugeFileIsServedInPlace) {
  // A sparse 6 GiB file: nothing is read but the requested bytes.
  const std::string path = t / "show/videos/huge.mp4";
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The LL suffix is needed because 6 << 30 does not fit a 32-bit int.
    ASSERT_EQ(ftruncate(fd, 6LL << 30), 0);
    ASSERT_EQ(pwrite(fd, "tail", 4, (6LL << 30) - 4), 4);
    close(fd);
  }
  const AssetReply whole = get("show/videos/huge.mp4");
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(header(whole, "Content-Length"), "6442450944");
  // The size exceeds 32 bits, so a narrower length would be cut off. The body is left unread here,
  // as that would stream all 6 GiB.
  EXPECT_EQ(whole.body_length, 6442450944u);
  const AssetReply tail = get("show/videos/huge.mp4", "bytes=-6");
  EXPECT_EQ(header(tail, "Content-Range"), "bytes 6442450938-6442450943/6442450944");
  // Only the last four bytes were written; the two before them lie in the hole and read as zero.
  // The explicit length 6 keeps the string from ending at the first zero byte.
  EXPECT_EQ(body(tail), std::string("\0\0tail", 6));
}

}  // namespace
}  // namespace narvi::play_root
