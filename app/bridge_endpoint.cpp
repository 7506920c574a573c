#include "app/bridge_endpoint.hpp"

#include <cstring>
#include <mutex>
#include <optional>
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

// The view's signals hold the store itself, so that it lives as long as they can fire.
using SharedPieces = std::shared_ptr<ReplyPieces>;

void forget_shared_pieces(gpointer data, GClosure*) { delete static_cast<SharedPieces*>(data); }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) (*static_cast<SharedPieces*>(data))->new_page();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  (*static_cast<SharedPieces*>(data))->new_page();
}

}  // namespace

// A call in flight: the reply object and the script context its value must be made in, and the
// page that made the call. Made and dropped on the main thread.
struct PendingReply {
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
  ObjectHandle<JSCContext> context;
  std::shared_ptr<ReplyPieces> pieces;
  std::uint64_t page = 0;
};

struct ReplySink::Slot {
  std::mutex mutex;
  std::unique_ptr<PendingReply> pending;

  // A call dropped unanswered (its queue stopped) may be let go on any thread; what it holds of
  // WebKit is let go on the main thread.
  ~Slot() {
    if (pending) invoke_on_main([pending = std::shared_ptr<PendingReply>(std::move(pending))] {});
  }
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
  // Encoded, and a long reply cut into its pieces, here on the thread that produced the reply;
  // only the hand-over is on the main thread.
  std::string text = pending->pieces->hand_over(encode_reply(reply), pending->page);
  // The pending reply goes back to the main thread, where it is dropped even if never run.
  invoke_on_main([pending = std::shared_ptr<PendingReply>(std::move(pending)),
                  text = std::move(text)] {
    const ObjectHandle<JSCValue> value(jsc_value_new_string(pending->context.get(), text.c_str()));
    webkit_script_message_reply_return_value(pending->reply.get(), value.get());
  });
}

BridgeEndpoint::BridgeEndpoint(Dispatch dispatch, std::function<const char*()> page_uri)
    : dispatch_(std::move(dispatch)),
      page_uri_(std::move(page_uri)),
      reader_([this](BridgeCall& call,
                     std::function<void(Reply)> reply) { dispatch_(call, std::move(reply)); },
              // The host services act on the window: they run on the main thread, in the order
              // the page sent them.
              [this](BridgeCall& call, std::function<void(Reply)> reply) {
                invoke_on_main([this, call = std::move(call), reply = std::move(reply)]() mutable {
                  dispatch_(call, std::move(reply));
                });
              }) {}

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

void BridgeEndpoint::follow_pages(WebKitWebView* view) {
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed),
                        new SharedPieces(pieces_), forget_shared_pieces, GConnectFlags{});
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                        new SharedPieces(pieces_), forget_shared_pieces, GConnectFlags{});
}

void BridgeEndpoint::announce_close_request(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, kCloseRequestScript, -1, kBridgeWorld, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean BridgeEndpoint::on_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<BridgeEndpoint*>(data);
  webkit_script_message_reply_ref(reply);
  const ReplySink sink(std::make_unique<PendingReply>(PendingReply{
      std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>(reply),
      take_ref(jsc_value_get_context(message)), self->pieces_, self->pieces_->page()}));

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
  // The text is taken over as WebKit made it; everything else about it happens on the reader's
  // thread. A long message comes in parts, so that no one text takes long to make here.
  BridgeReader::Part text{std::shared_ptr<const char>(jsc_value_to_string(message), g_free), 0};
  text.size = std::strlen(text.data.get());
  const std::string_view view(text.data.get(), text.size);
  if (view.starts_with(kPieceRequestPrefix)) {
    self->answer_piece(text.data.get(), message, reply);
    return TRUE;
  }
  if (const std::optional<PartHeader> header = read_part_header(view)) {
    self->take_part(*header, std::move(text), message, reply, sink);
    return TRUE;
  }
  // The relay sends the parts of a message one after another, before anything else: a part
  // left unfinished is of a message that was given up.
  self->parts_.clear();
  self->reader_.read({std::move(text)}, sink);
  return TRUE;
}

void BridgeEndpoint::take_part(const PartHeader& header, BridgeReader::Part text, JSCValue* message,
                               WebKitScriptMessageReply* reply, const ReplySink& sink) {
  // Parts left by a page that has gone are not the start of this page's message.
  if (parts_page_ != pieces_->page()) parts_.clear();
  parts_page_ = pieces_->page();
  auto parts = parts_.add(header, std::move(text));
  if (!parts) {
    // A part before the last is refused by rejecting the relay's post, which fails the call
    // with this text; the last one's refusal is the call's reply.
    if (header.last)
      sink(error_reply(parts.error()));
    else
      webkit_script_message_reply_return_error_message(reply, parts.error().c_str());
    return;
  }
  if (header.last) {
    reader_.read(std::move(*parts), sink);
    return;
  }
  // A part is taken, and the next one asked for, only once the window has handled what waits
  // for it (input, drawing): WebKit's messages go before those, and parts taken back to back
  // would hold the window as long as one large text did.
  auto taken = std::make_shared<PendingReply>(PendingReply{
      std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>(webkit_script_message_reply_ref(reply)),
      take_ref(jsc_value_get_context(message)), pieces_, pieces_->page()});
  post_to_main([taken] {
    const ObjectHandle<JSCValue> value(jsc_value_new_null(taken->context.get()));
    webkit_script_message_reply_return_value(taken->reply.get(), value.get());
  });
}

void BridgeEndpoint::answer_piece(const char* request, JSCValue* message,
                                  WebKitScriptMessageReply* reply) const {
  // Answered directly: the piece is already text, and a request the store cannot answer rejects
  // the relay's fetch, which then fails the call it belongs to.
  Result<std::string> piece = pieces_->take(request);
  if (!piece) {
    webkit_script_message_reply_return_error_message(reply, piece.error().c_str());
    return;
  }
  const ObjectHandle<JSCValue> value(
      jsc_value_new_string(jsc_value_get_context(message), piece->c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace narvi
