#include "app/bridge_endpoint.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app/main_thread.hpp"
#include "app/navigation_policy.hpp"
#include "core/gobject_handle.hpp"

namespace narvi {

// The bridge's page-side relay, app/bridge_relay.js, embedded when the app is built.
extern const char* const kBridgeRelayScript;

namespace {

// The handler and its relay live in a script world of their own, so the page's scripts (and
// anything they might load) never see the handler itself.
constexpr const char* kBridgeWorld = "narvi-bridge";
constexpr const char* kBridgeHandler = "narvi";

// The relay asks for piece I of the long reply T with the text "piece:T:I".
constexpr const char* kPiecePrefix = "piece:";

constexpr const char* kCloseRequestScript =
    "document.dispatchEvent(new CustomEvent('narvi-close-requested')); true;";

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

}  // namespace

// A call in flight: the reply object and the script context its value must be made in. Lives
// and dies on the main thread.
struct PendingReply {
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
  ObjectHandle<JSCContext> context;
  std::shared_ptr<ReplyPieces> pieces;
};

std::uint64_t ReplyPieces::keep(std::vector<std::string> pieces) {
  while (kept_.size() >= kMaxKept) kept_.erase(kept_.begin());
  const std::uint64_t token = next_token_++;
  const std::size_t count = pieces.size();
  kept_.emplace(token, Kept{std::move(pieces), count});
  return token;
}

std::optional<std::string> ReplyPieces::take(std::uint64_t token, std::size_t index) {
  const auto found = kept_.find(token);
  if (found == kept_.end() || index >= found->second.pieces.size()) return std::nullopt;
  Kept& kept = found->second;
  std::string piece = std::move(kept.pieces[index]);
  kept.pieces[index].clear();
  if (--kept.left == 0) kept_.erase(found);
  return piece;
}

struct ReplySink::Slot {
  std::mutex mutex;
  std::unique_ptr<PendingReply> pending;
};

ReplySink::ReplySink(std::unique_ptr<PendingReply> pending) : slot_(std::make_shared<Slot>()) {
  slot_->pending = std::move(pending);
}

void ReplySink::operator()(const Reply& reply) const {
  std::unique_ptr<PendingReply> pending;
  {
    const std::lock_guard lock(slot_->mutex);
    pending = std::move(slot_->pending);
  }
  if (!pending) return;
  // Encoded here, on the thread that produced the reply; only the hand-over is on the main thread.
  invoke_on_main([pending = std::shared_ptr<PendingReply>(std::move(pending)),
                  text = encode_reply(reply)]() mutable {
    // A long reply is fetched by the relay in pieces (kReplyPieceSize); it gets their number.
    if (text.size() > kReplyPieceSize && pending->pieces) {
      std::vector<std::string> pieces = cut_into_pieces(text);
      const std::size_t count = pieces.size();
      text = "P" + std::to_string(pending->pieces->keep(std::move(pieces))) + ":" +
             std::to_string(count);
    }
    const ObjectHandle<JSCValue> value(jsc_value_new_string(pending->context.get(), text.c_str()));
    webkit_script_message_reply_return_value(pending->reply.get(), value.get());
  });
}

BridgeEndpoint::BridgeEndpoint(Dispatch dispatch, std::function<const char*()> page_uri)
    : dispatch_(std::move(dispatch)), page_uri_(std::move(page_uri)) {}

Status BridgeEndpoint::install(WebKitUserContentManager* content) {
  const char* allow[] = {"narvi://localhost/*", nullptr};
  const std::unique_ptr<WebKitUserScript, UserScriptUnref> relay(webkit_user_script_new_for_world(
      kBridgeRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr));
  webkit_user_content_manager_add_script(content, relay.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, kBridgeHandler, kBridgeWorld))
    return fail("cannot register the command bridge");
  g_signal_connect(content, "script-message-with-reply-received::narvi", G_CALLBACK(on_message),
                   this);
  return success();
}

void BridgeEndpoint::announce_close_request(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, kCloseRequestScript, -1, kBridgeWorld, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean BridgeEndpoint::on_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<BridgeEndpoint*>(data);
  webkit_script_message_reply_ref(reply);
  const ReplySink sink(std::make_unique<PendingReply>(
      PendingReply{std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>(reply),
                   take_ref(jsc_value_get_context(message)), self->pieces_}));

  // The signal does not say which frame sent the message; the relay exists only in the app's
  // own top frame and navigation elsewhere is refused, and this check covers the rest.
  const char* uri = self->page_uri_();
  if (uri == nullptr || !is_page_uri(uri)) {
    sink(error_reply("refused: not the application's page"));
    return TRUE;
  }
  if (!jsc_value_is_string(message)) {
    sink(error_reply("malformed bridge message: not a text"));
    return TRUE;
  }
  const GText text(jsc_value_to_string(message));
  if (g_str_has_prefix(text.get(), kPiecePrefix)) {
    self->answer_piece(text.get() + std::strlen(kPiecePrefix), message, reply);
    return TRUE;
  }
  auto call = parse_bridge_message(text.get());
  if (!call) {
    sink(error_reply(call.error()));
    return TRUE;
  }
  self->dispatch_(*call, sink);
  return TRUE;
}

void BridgeEndpoint::answer_piece(const char* request, JSCValue* message,
                                  WebKitScriptMessageReply* reply) {
  // Answered directly: the piece is already text, and a request for a piece that is not (or no
  // longer) kept rejects the relay's fetch, which then fails the call it belongs to.
  unsigned long long token = 0;
  unsigned long long index = 0;
  char end = 0;
  std::optional<std::string> piece;
  if (std::sscanf(request, "%llu:%llu%c", &token, &index, &end) == 2)
    piece = pieces_->take(token, index);
  if (!piece) {
    webkit_script_message_reply_return_error_message(reply, "no such piece of a reply");
    return;
  }
  const ObjectHandle<JSCValue> value(
      jsc_value_new_string(jsc_value_get_context(message), piece->c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace narvi
