// The media route as a client sees it: libsoup's own HTTP client for what a page's media element
// sends, raw sockets for what no browser would.
#include "play_root/gui/media_route.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/gobject_handle.hpp"
#include "tests/play_root/fixture.hpp"

namespace narvi::play_root {
namespace {

using testing::TempDir;

// A file whose byte at offset i is 'a' + i % 26, so that any slice tells where it came from.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  // Offsets 26 apart hold the same letter, so a slice gives its start only up to multiples of 26;
  // the tests compare whole bodies, which settles the length too.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// What the page's encodeURIComponent makes of a path.
std::string encode_component(const std::string& text) {
  std::string out;
  // Unsigned, because isalnum must not get a negative value and the shift below must give an index
  // from 0 to 15.
  for (unsigned char c : text) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      const char* hex = "0123456789ABCDEF";
      out += '%';
      // High half first: '/' is 0x2F and becomes "%2F", so a whole path turns into one URL
      // segment. Text beyond ASCII is escaped byte by byte.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One finished response. The default status 0 is no HTTP status, so a request that could not even
// be built matches no expectation.
struct Answer {
  unsigned status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(const std::string& name) const {
    // Header names ignore case; the first match wins. "(absent)" keeps a missing header apart from
    // an empty one, and the range table uses it as an expected value.
    for (const auto& [key, value] : headers)
      if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "(absent)";
  }
};

// Raw bytes to 127.0.0.1:port and everything that comes back until the server closes.
std::string exchange(int port, const std::string& request, std::size_t keep_at_most = SIZE_MAX) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "(no socket)";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  // A refused connection leaves `out` empty, which is how a test sees that nothing listens any
  // more.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buffer[65536];
    ssize_t got;
    // Reads until the server closes, so a request must ask for "Connection: close" or be HTTP/1.0;
    // otherwise this would wait on an idle connection. The limit is tested before each read, so
    // the result may exceed it by almost one buffer. Stopping there and closing makes a client
    // that leaves early.
    while (out.size() < keep_at_most && (got = read(fd, buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return out;
}

unsigned status_of(const std::string& raw) {
  unsigned status = 0;
  // The starred number is skipped and not counted, so both 1.0 and 1.1 give a count of 1. Text
  // without a status line, the empty string included, gives 0.
  return std::sscanf(raw.c_str(), "HTTP/1.%*d %u", &status) == 1 ? status : 0;
}

std::string body_of(const std::string& raw) {
  // The first blank line ends the headers; its four characters are skipped. Without one the
  // headers never came to an end and there is no body.
  const std::size_t end = raw.find("\r\n\r\n");
  return end == std::string::npos ? "" : raw.substr(end + 4);
}

// A client straight to the loopback address: no proxy from the environment in between (nor the
// proxy library's threads).
ObjectHandle<SoupSession> direct_session() {
  ObjectHandle<SoupSession> session(soup_session_new());
  soup_session_set_proxy_resolver(session.get(), nullptr);
  return session;
}

// Lays out a small play-root with files that may and may not be served, then takes the route's
// base URL apart into port and secret so that tests can build right and wrong addresses. The tests
// block in the client and in raw reads and turn no main loop, so the route has to answer from a
// thread of its own.
class MediaRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content = pattern(1024 * 1024 + 123);  // several of the route's chunks, and a ragged end
    // A PNG signature followed by the pattern, 3008 bytes. Nothing here decodes it; it is only
    // compared byte for byte.
    png = std::string("\x89PNG\r\n\x1a\n", 8) + pattern(3000);
    t.file("show/videos/intro.mp4", content);
    t.file("show/images/b.png", png);
    t.file("show/videos/.hidden.mp4", content);
    t.file("show/.cache/c.mp4", content);
    t.dir("show/videos/folder");
    t.file("outside/secret.mp4", "secret");
    // Both links lie inside the scope and lead out of it, one straight to a file and one through a
    // folder.
    t.link("show/videos/out.mp4", t / "outside/secret.mp4");
    t.link("show/videos/outdir", t / "outside");
    ASSERT_TRUE(scope->add(t / "show").ok());
    Result<std::string> got = route->base();
    ASSERT_TRUE(got.ok()) << got.error();
    base = *got;
    // "http://127.0.0.1:<port>/<64 hex digits>/"
    const std::string_view prefix = "http://127.0.0.1:";
    // rfind from position 0 is a test for a prefix.
    ASSERT_EQ(base.rfind(prefix, 0), 0u) << base;
    const std::size_t slash = base.find('/', prefix.size());
    ASSERT_NE(slash, std::string::npos) << base;
    const std::string digits = base.substr(prefix.size(), slash - prefix.size());
    ASSERT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
        << base;
    // The text is known to be digits only by now, so stoi has a number to read.
    port = std::stoi(digits);
    secret = base.substr(slash + 1);
    // 64 digits and the closing slash make 65; the slash is then dropped, as tests add their own.
    ASSERT_TRUE(secret.size() == 65 && secret.back() == '/') << base;
    secret.pop_back();
    ASSERT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << base;
    host = "127.0.0.1:" + std::to_string(port);
  }

  // The URL the page makes for a play-root file.
  std::string url(const std::string& rel) const {
    return base + encode_component(t.path() + "/show/" + rel);
  }
  // The same target without scheme and host, for the request line of a raw request.
  std::string path(const std::string& rel) const {
    return "/" + secret + "/" + encode_component(t.path() + "/show/" + rel);
  }

  // Sends one request and waits for the whole body. An HTTP status such as 403 or 500 is a normal
  // answer here; only a failure of the connection or the protocol fails the test.
  Answer fetch(const std::string& address, const char* method = "GET",
               const char* range = nullptr) {
    const ObjectHandle<SoupMessage> message(soup_message_new(method, address.c_str()));
    // libsoup gives no message for an address it cannot parse.
    if (!message) return {};
    if (range != nullptr)
      soup_message_headers_append(soup_message_get_request_headers(message.get()), "Range", range);
    GError* raw = nullptr;
    const BytesHandle bytes(
        soup_session_send_and_read(session.get(), message.get(), nullptr, &raw));
    const ErrorHandle error(raw);
    // The streamed part is evaluated only when the expectation fails, which is when `error` is
    // set, so a null error is not read.
    EXPECT_FALSE(error) << error->message;
    Answer answer;
    answer.status = soup_message_get_status(message.get());
    if (bytes) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
      // GLib may give a null pointer for empty bytes, which assign must not get.
      answer.body.assign(data != nullptr ? data : "", size);
    }
    // The names and values belong to the message; they are copied into the answer before the
    // handle lets go of it.
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message.get()));
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      answer.headers.emplace_back(name, value);
    return answer;
  }

  // Members are built in this order and destroyed in reverse: the route needs the scope when it is
  // made, and the folder with the files outlives the route.
  TempDir t;
  std::shared_ptr<MediaScope> scope = std::make_shared<MediaScope>();
  std::unique_ptr<MediaRoute> route = std::make_unique<MediaRoute>(scope, "narvi://localhost");
  ObjectHandle<SoupSession> session = direct_session();
  std::string content, png, base, secret, host;
  int port = 0;
};

TEST_F(MediaRouteTest, ServesAFileOfTheScopeWholeByRangesAndByHead) {
  EXPECT_EQ(route->base().value(), base) << "one route for the whole run";

  const Answer whole = fetch(url("videos/intro.mp4"));
  EXPECT_EQ(whole.status, 200u);
  // EXPECT_TRUE on the comparison and not EXPECT_EQ, so that a failure does not print a megabyte
  // of text.
  EXPECT_TRUE(whole.body == content) << "the body differs from the file";
  EXPECT_EQ(whole.header("Content-Type"), "video/mp4");
  EXPECT_EQ(whole.header("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");

  const Answer image = fetch(url("images/b.png"));
  EXPECT_EQ(image.status, 200u);
  EXPECT_EQ(image.header("Content-Type"), "image/png");
  EXPECT_EQ(image.body, png);

  const std::string size = std::to_string(content.size());
  const std::string last = std::to_string(content.size() - 1);
  // The file has 1048699 bytes, so the last offset is 1048698. The suffix of 6 starts at 1048693,
  // "1000000-" leaves 48699 bytes, and 2000000 lies past the end.
  const struct {
    const char* range;
    unsigned status;
    std::string content_range;
    std::string body;
  } ranges[] = {
      {"bytes=8-17", 206, "bytes 8-17/" + size, content.substr(8, 10)},
      {"bytes=-6", 206, "bytes " + std::to_string(content.size() - 6) + "-" + last + "/" + size,
       content.substr(content.size() - 6)},
      {"bytes=1000000-", 206, "bytes 1000000-" + last + "/" + size, content.substr(1000000)},
      {"bytes=0-", 206, "bytes 0-" + last + "/" + size, content},
      {"bytes=2000000-", 416, "bytes */" + size, ""},
      {"bytes=9-3", 200, "(absent)", content},  // unreadable: the whole file, as HTTP allows
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.range);
    const Answer a = fetch(url("videos/intro.mp4"), "GET", r.range);
    EXPECT_EQ(a.status, r.status);
    EXPECT_EQ(a.header("Content-Range"), r.content_range);
    // The length announced is that of the part sent, not of the file; the size of the file stands
    // in Content-Range.
    EXPECT_EQ(a.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_TRUE(a.body == r.body) << "the body differs, " << a.body.size() << " bytes";
  }

  // The server chooses the boundary, so only the form of the header is checked, and that the first
  // range's four bytes are in the body.
  const Answer many = fetch(url("images/b.png"), "GET", "bytes=0-3,-4");
  EXPECT_EQ(many.status, 206u);
  EXPECT_EQ(many.header("Content-Type").rfind("multipart/byteranges; boundary=", 0), 0u);
  EXPECT_NE(many.body.find(png.substr(0, 4)), std::string::npos);

  // The cast gives both elements of the list one type; nullptr beside a string literal would not
  // compile. HEAD must announce what GET would send, so the range still gives 206 and a length of
  // 10 with an empty body.
  for (const char* range : {static_cast<const char*>(nullptr), "bytes=8-17"}) {
    const Answer head = fetch(url("videos/intro.mp4"), "HEAD", range);
    EXPECT_EQ(head.status, range ? 206u : 200u);
    EXPECT_EQ(head.header("Content-Length"), range ? "10" : size);
    EXPECT_EQ(head.header("Content-Type"), "video/mp4");
    EXPECT_EQ(head.body, "");
  }
}

// Nothing but files of the scope, and only for whoever holds the secret: no refusal carries a
// byte of any file.
TEST_F(MediaRouteTest, RefusesWhatTheScopeRefusesAndWhoeverLacksTheSecret) {
  // Right in length and alphabet, so only its value is wrong.
  const std::string other_secret(64, 'a');
  // With the right secret, a path the scope refuses gives 403, and one it allows but that cannot
  // be read gives 500 with the system's text. With a wrong secret it is 404 even for a file that
  // could be served, so the answer does not tell whether the file exists.
  const struct {
    std::string what;
    std::string address;
    unsigned status;
    std::string body;
  } cases[] = {
      {"outside the scope", base + encode_component(t / "outside/secret.mp4"), 403, ""},
      {"a link out", url("videos/out.mp4"), 403, ""},
      {"a folder linked out", url("videos/outdir/secret.mp4"), 403, ""},
      {"a hidden file", url("videos/.hidden.mp4"), 403, ""},
      {"a hidden folder", url(".cache/c.mp4"), 403, ""},
      // libsoup itself refuses a path that climbs, before the route sees it.
      {"climbing out",
       base + encode_component(t / "show/videos/") + "%2E%2E%2F%2E%2E%2Foutside%2Fsecret.mp4", 400,
       ""},
      {"a folder", url("videos/folder"), 500, "Is a directory (os error 21)"},
      {"a missing file", url("videos/none.mp4"), 500, "No such file or directory (os error 2)"},
      {"no secret", "http://" + host + "/" + encode_component(t / "show/videos/intro.mp4"), 404,
       ""},
      {"no secret, the root", "http://" + host + "/", 404, ""},
      {"a wrong secret",
       "http://" + host + "/" + other_secret + "/" + encode_component(t / "show/videos/intro.mp4"),
       404, ""},
      {"the secret cut short",
       "http://" + host + "/" + secret.substr(0, 63) + "/" +
           encode_component(t / "show/videos/intro.mp4"),
       404, ""},
      {"the secret and more",
       "http://" + host + "/" + secret + "0/" + encode_component(t / "show/videos/intro.mp4"), 404,
       ""},
      {"the secret in capitals",
       "http://" + host + "/" + GText(g_ascii_strup(secret.c_str(), -1)).get() + "/" +
           encode_component(t / "show/videos/intro.mp4"),
       404, ""},
      {"the secret alone", base, 403, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = fetch(c.address);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
  }
  // The method is judged only after the secret: POST with it gives 405 and the allowed methods,
  // while the one without it below gets the same 404 as any other request.
  const Answer post = fetch(url("videos/intro.mp4"), "POST");
  EXPECT_EQ(post.status, 405u);
  EXPECT_EQ(post.header("Allow"), "GET, HEAD");
  EXPECT_EQ(post.body, "");
  EXPECT_EQ(fetch("http://" + host + "/x", "POST").status, 404u);
}

// A page of another site whose name was made to resolve to 127.0.0.1 sends its own name: refused
// even with the secret, as is a request that names no host or two.
TEST_F(MediaRouteTest, AnswersOnlyRequestsAddressedTo127001AndItsPort) {
  const std::string target = path("videos/intro.mp4");
  // The requests are written by hand because an HTTP client would fill in a proper Host itself.
  // All use the right secret and an existing file, so the Host header alone decides. In "two
  // hosts" the correct name comes first and still does not help. "no host" uses HTTP/1.0, which
  // does not require the header and closes the connection without being asked.
  const struct {
    std::string what;
    std::string request;
    unsigned status;
  } cases[] = {
      {"the route's own address",
       "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 200},
      {"another name",
       "GET " + target + " HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) +
           "\r\nConnection: close\r\n\r\n",
       403},
      {"localhost",
       "GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
           "\r\nConnection: close\r\n\r\n",
       403},
      {"no port", "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
       403},
      {"another port",
       "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port + 1) +
           "\r\nConnection: close\r\n\r\n",
       403},
      {"two hosts",
       "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nHost: evil.example\r\n" +
           "Connection: close\r\n\r\n",
       403},
      {"no host", "GET " + target + " HTTP/1.0\r\n\r\n", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string raw = exchange(port, c.request);
    EXPECT_EQ(status_of(raw), c.status) << raw.substr(0, 200);
    // A refusal has to be empty, while the accepted request must bring the whole file; otherwise
    // the 403s could come from a target that never worked.
    if (c.status != 200) {
      EXPECT_EQ(body_of(raw), "");
    } else {
      EXPECT_TRUE(body_of(raw) == content);
    }
  }
}

// Two routes over one scope serve the same files under different addresses. The first keeps
// running, so the second needs a port of its own, and knowing one base URL gives nothing away
// about the other.
TEST_F(MediaRouteTest, EachRouteHasItsOwnSecretAndPort) {
  MediaRoute other(scope, "narvi://localhost");
  const Result<std::string> other_base = other.base();
  ASSERT_TRUE(other_base.ok()) << other_base.error();
  EXPECT_NE(*other_base, base);
  EXPECT_EQ(other_base->find(secret), std::string::npos);
  EXPECT_EQ(fetch(*other_base + encode_component(t / "show/images/b.png")).body, png);
}

// Clients reading at once each get their own bytes; one that leaves halfway, or stays connected
// while the route stops, neither stalls the others nor keeps the route from stopping.
TEST_F(MediaRouteTest, ServesClientsAtOnceAndStopsWithTransfersUnderWay) {
  // GLib's type system may deadlock when several threads are the first to set up the same classes
  // at once (seen here under AddressSanitizer: the readers stuck in g_type_class_ref): one request
  // on this thread sets up the client's classes before the readers start.
  ASSERT_TRUE(fetch(url("videos/intro.mp4")).body == content);
  std::vector<std::thread> readers;
  // Sized before the threads start and not resized while they run: each reader writes only its own
  // element, so no lock is needed.
  std::vector<std::string> bodies(4);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    readers.emplace_back([this, i, &bodies] {
      const ObjectHandle<SoupSession> own = direct_session();
      // The starts are 0, 1000, 2000 and 3000, where the pattern has 'a', 'm', 'y' and 'k', so
      // bytes that reached the wrong client show at once.
      const std::string range = "bytes=" + std::to_string(i * 1000) + "-";
      const ObjectHandle<SoupMessage> message(
          soup_message_new("GET", url("videos/intro.mp4").c_str()));
      soup_message_headers_append(soup_message_get_request_headers(message.get()), "Range",
                                  range.c_str());
      const BytesHandle bytes(
          soup_session_send_and_read(own.get(), message.get(), nullptr, nullptr));
      // A failed request leaves its body empty, which the comparison after the join reports.
      if (bytes) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        bodies[i].assign(data, size);
      }
    });
  }
  const std::string request = "GET " + path("videos/intro.mp4") + " HTTP/1.1\r\nHost: " + host +
                              "\r\nConnection: close\r\n\r\n";
  // Reads about 1000 bytes of an answer of a megabyte and closes, while the readers may still be
  // in the middle of theirs.
  EXPECT_EQ(status_of(exchange(port, request, 1000)), 200u) << "a client that leaves early";
  // The bodies may be looked at only after the threads that write them have ended.
  for (std::thread& r : readers) r.join();
  for (std::size_t i = 0; i < bodies.size(); ++i)
    EXPECT_TRUE(bodies[i] == content.substr(i * 1000)) << "reader " << i;

  // A client that reads little of a large body while the route stops. The file is sparse and far
  // larger than what the sockets and the route's read-ahead can hold.
  const std::string big = t / "show/videos/big.mp4";
  {
    const int out = open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(ftruncate(out, 1LL << 30), 0);
    close(out);
  }
  const std::string big_request = "GET " + path("videos/big.mp4") + " HTTP/1.1\r\nHost: " + host +
                                  "\r\nConnection: close\r\n\r\n";
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(write(fd, big_request.data(), big_request.size()),
            static_cast<ssize_t>(big_request.size()));
  char first[16];
  // At least one byte has arrived, so the answer is under way when the route is destroyed.
  ASSERT_GT(read(fd, first, sizeof first), 0);
  // Must return although this client has stopped reading and most of the gigabyte is unsent. The
  // fixture's route is gone from here on.
  route.reset();
  // Collects what was still in the sockets. The loop ends on an orderly close as well as on a
  // reset; both mean that the transfer is over.
  std::string rest;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) rest.append(buffer, got);
  close(fd);
  // A complete answer would be 1 GiB plus headers, less the 16 bytes at most read before, and so
  // would not stay below this limit.
  EXPECT_LT(rest.size(), std::size_t{1} << 30) << "the transfer was cut off when the route stopped";
  EXPECT_EQ(exchange(port, request), "") << "nothing listens after the route stopped";
}

// A file cut short while it is being sent cannot deliver the length announced: the connection is
// closed instead of leaving the client waiting, and the route goes on serving.
TEST_F(MediaRouteTest, AFileCutShortUnderAnAnswerEndsTheConnection) {
  const std::string big = t / "show/videos/shrinking.mp4";
  const int out = open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  // 256 MiB is 268435456 bytes, the length looked for in the headers at the end.
  ASSERT_EQ(ftruncate(out, 256LL << 20), 0);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A client left waiting fails here instead of hanging.
  const timeval patience{30, 0};
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET " + path("videos/shrinking.mp4") + " HTTP/1.1\r\nHost: " + host +
                              "\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string received;
  char buffer[65536];
  // Waiting for the first bytes makes sure that the answer, with the full length announced, has
  // begun before the file shrinks.
  ssize_t got = read(fd, buffer, sizeof buffer);
  ASSERT_GT(got, 0);
  received.append(buffer, got);
  // Cuts the file to 1 MiB through the descriptor kept open for this. Only one buffer has been
  // read so far, so the cut falls in the middle of the answer.
  ASSERT_EQ(ftruncate(out, 1 << 20), 0);
  close(out);
  while ((got = read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, got);
  // 0 is an orderly close. When the 30 seconds run out, read gives -1 instead, so a connection
  // left open fails here.
  EXPECT_EQ(got, 0) << "the connection stayed open: " << std::strerror(errno);
  close(fd);
  EXPECT_EQ(status_of(received), 200u);
  EXPECT_NE(received.find("Content-Length: 268435456"), std::string::npos);
  // Fewer bytes than announced: the missing part is not made up with filler.
  EXPECT_LT(body_of(received).size(), std::size_t{256} << 20);
  // A new request on another connection shows that only the one transfer was given up.
  EXPECT_EQ(fetch(url("images/b.png")).body, png);
}

}  // namespace
}  // namespace narvi::play_root
