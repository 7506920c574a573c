#include "play_root/gui/media_route.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <future>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/gobject_handle.hpp"
#include "play_root/gui/asset_response.hpp"

namespace narvi::play_root {

namespace {

constexpr std::size_t kSecretBytes = 32;
// A transfer reads ahead of the socket by at most this many chunks, so a slow reader (a paused
// video) holds a few hundred kilobytes, whatever the file's size.
constexpr gsize kChunkBytes = 128 * 1024;
constexpr int kChunksAhead = 2;

Result<std::string> new_secret() {
  unsigned char bytes[kSecretBytes];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot draw the media route's secret: " + os_error_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

// Takes as long for every wrong secret of the right length, so answers' timing cannot spell it.
bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

// One answer's body on its way from the file to the socket.
struct Transfer {
  MediaRoute::Server* server = nullptr;
  SoupServerMessage* message = nullptr;  // referenced until the message is finished
  ObjectHandle<GInputStream> body;
  ObjectHandle<GCancellable> cancellable{g_cancellable_new()};
  std::uint64_t unread = 0;
  int queued = 0;  // chunks handed to libsoup and not yet written
  bool reading = false;
  bool finished = false;
};

}  // namespace

// Lives on the route's own thread from the first base() until the route is destroyed. Every
// request is answered there and its file read on GIO's worker threads: nothing of it reaches the
// window's thread.
struct MediaRoute::Server {
  std::shared_ptr<const MediaScope> scope;
  std::string page_origin;
  std::string secret;
  std::string host;  // what the Host header must say: "127.0.0.1:<port>"
  std::string base;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  // The route's thread only.
  SoupServer* soup = nullptr;
  std::unordered_map<Transfer*, std::unique_ptr<Transfer>> transfers;

  ~Server() {
    if (loop != nullptr) g_main_loop_unref(loop);
    if (context != nullptr) g_main_context_unref(context);
  }
};

namespace {

void forget_if_done(Transfer* t) {
  if (t->finished && !t->reading) t->server->transfers.erase(t);
}

// The message is done with (written, or its client gone); a read in flight ends on its own.
void finish(Transfer* t) {
  if (!t->finished) {
    t->finished = true;
    g_cancellable_cancel(t->cancellable.get());
    g_signal_handlers_disconnect_by_data(t->message, t);
    g_object_unref(t->message);
    t->message = nullptr;
  }
  forget_if_done(t);
}

// The file failed or shrank under the answer: the client must not wait for the bytes promised.
void cut_off(Transfer* t) {
  SoupServerMessage* message = t->message;
  g_object_ref(message);
  finish(t);
  if (GIOStream* stream = soup_server_message_steal_connection(message)) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  g_object_unref(message);
}

void read_more(Transfer* t);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  t->reading = false;
  const BytesHandle bytes(
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr));
  if (t->finished) return forget_if_done(t);
  if (!bytes || g_bytes_get_size(bytes.get()) == 0) return cut_off(t);
  const gsize size = g_bytes_get_size(bytes.get());
  t->unread -= std::min<std::uint64_t>(t->unread, size);
  ++t->queued;
  soup_message_body_append_bytes(soup_server_message_get_response_body(t->message), bytes.get());
  soup_server_message_unpause(t->message);
  read_more(t);
}

void read_more(Transfer* t) {
  if (t->finished || t->reading || t->unread == 0 || t->queued >= kChunksAhead) return;
  t->reading = true;
  // GIO reads on its worker threads and answers on this thread's context.
  g_input_stream_read_bytes_async(t->body.get(), std::min<std::uint64_t>(t->unread, kChunkBytes),
                                  G_PRIORITY_DEFAULT, t->cancellable.get(), on_read, t);
}

void on_wrote_chunk(SoupServerMessage*, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  --t->queued;
  read_more(t);
}

void on_finished(SoupServerMessage*, gpointer data) { finish(static_cast<Transfer*>(data)); }

void answer_empty(SoupServerMessage* message, unsigned status) {
  soup_server_message_set_status(message, status, nullptr);
  soup_message_headers_set_content_length(soup_server_message_get_response_headers(message), 0);
}

std::uint64_t declared_length(const AssetReply& reply) {
  // A HEAD answer declares the length of the body a GET would get.
  if (const std::string* text = reply.header("Content-Length")) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error == std::errc() && end == text->data() + text->size()) return value;
  }
  return reply.body_length;
}

void handle_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                    gpointer data) {
  auto* server = static_cast<MediaRoute::Server*>(data);
  // Another name for this address is a page of another site that had its name resolve here.
  const char* host =
      soup_message_headers_get_list(soup_server_message_get_request_headers(message), "Host");
  if (host == nullptr || server->host != host) return answer_empty(message, SOUP_STATUS_FORBIDDEN);

  // "/<secret>/<the file's whole path as one encoded component>"
  const std::string_view route(path != nullptr ? path : "");
  const std::size_t slash = route.find('/', 1);
  if (route.empty() || route.front() != '/' || slash == std::string_view::npos ||
      !same_secret(route.substr(1, slash - 1), server->secret))
    return answer_empty(message, SOUP_STATUS_NOT_FOUND);

  const std::string method = soup_server_message_get_method(message);
  if (method != "GET" && method != "HEAD") {
    answer_empty(message, SOUP_STATUS_METHOD_NOT_ALLOWED);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                 "GET, HEAD");
    return;
  }

  AssetRequest request;
  request.method = method;
  // What follows the secret is the path the asset scheme would be given after its host.
  request.encoded_path = std::string(route.substr(slash));
  if (const char* range =
          soup_message_headers_get_list(soup_server_message_get_request_headers(message), "Range"))
    request.range = range;
  AssetReply reply = serve_asset(*server->scope, request, server->page_origin);

  soup_server_message_set_status(message, reply.status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : reply.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0 ||
        g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (!reply.content_type.empty())
    soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(declared_length(reply)));
  if (method == "HEAD" || reply.body_length == 0) return;

  auto owned = std::make_unique<Transfer>();
  Transfer* t = owned.get();
  t->server = server;
  t->message = static_cast<SoupServerMessage*>(g_object_ref(message));
  t->body = std::move(reply.body);
  t->unread = reply.body_length;
  server->transfers.emplace(t, std::move(owned));
  // Written chunks are let go of, so memory stays flat however long the file.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), t);
  g_signal_connect(message, "finished", G_CALLBACK(on_finished), t);
  soup_server_message_pause(message);
  read_more(t);
}

void serve(MediaRoute::Server* s, std::promise<Status>* listening) {
  g_main_context_push_thread_default(s->context);
  s->soup = static_cast<SoupServer*>(g_object_new(SOUP_TYPE_SERVER, nullptr));
  soup_server_add_handler(s->soup, nullptr, handle_request, s, nullptr);
  GError* raw_error = nullptr;
  // Loopback only; IPv4 so that the one address the page is given is the one listened on.
  if (!soup_server_listen_local(s->soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw_error)) {
    const ErrorHandle error(raw_error);
    g_object_unref(s->soup);
    s->soup = nullptr;
    g_main_context_pop_thread_default(s->context);
    listening->set_value(fail(std::string("cannot start the media route: ") + error->message));
    return;
  }
  GSList* uris = soup_server_get_uris(s->soup);
  const int port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  s->host = "127.0.0.1:" + std::to_string(port);
  s->base = "http://" + s->host + "/" + s->secret + "/";
  listening->set_value(success());

  g_main_loop_run(s->loop);

  // Stopping: every connection goes, then the reads still in flight come back cancelled.
  soup_server_disconnect(s->soup);
  std::vector<Transfer*> left;
  for (const auto& entry : s->transfers) left.push_back(entry.first);
  for (Transfer* t : left) finish(t);
  while (!s->transfers.empty()) g_main_context_iteration(s->context, TRUE);
  g_object_unref(s->soup);
  s->soup = nullptr;
  while (g_main_context_iteration(s->context, FALSE)) {
  }
  g_main_context_pop_thread_default(s->context);
}

}  // namespace

MediaRoute::MediaRoute(std::shared_ptr<const MediaScope> scope, std::string page_origin)
    : scope_(std::move(scope)), page_origin_(std::move(page_origin)) {}

MediaRoute::~MediaRoute() {
  if (!server_) return;
  g_main_context_invoke(
      server_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      server_->loop);
  server_->thread.join();
}

Result<std::string> MediaRoute::base() {
  const std::lock_guard lock(mutex_);
  if (server_) return server_->base;
  Result<std::string> secret = new_secret();
  if (!secret) return fail(secret.error());
  auto server = std::make_unique<Server>();
  server->scope = scope_;
  server->page_origin = page_origin_;
  server->secret = std::move(*secret);
  server->context = g_main_context_new();
  server->loop = g_main_loop_new(server->context, FALSE);
  std::promise<Status> listening;
  std::future<Status> started = listening.get_future();
  server->thread = std::thread(serve, server.get(), &listening);
  const Status status = started.get();
  if (!status) {
    server->thread.join();
    return fail(status.error());
  }
  server_ = std::move(server);
  return server_->base;
}

}  // namespace narvi::play_root
