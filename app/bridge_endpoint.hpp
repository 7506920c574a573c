#pragma once
// The backend's end of the command bridge inside the web view: the relay injected into the
// page's top frame (in a script world of its own), the message handler, and the delivery of
// every reply on the main thread, exactly once, whichever thread produced it.
#include <functional>
#include <memory>

#include <webkit2/webkit2.h>

#include "commands/bridge.hpp"
#include "commands/reply_pieces.hpp"
#include "commands/router.hpp"
#include "core/result.hpp"

namespace narvi {

struct PendingReply;

// Where one call's reply goes. Copies share the call: the first reply sent wins, later ones
// are dropped. May be used from any thread.
class ReplySink {
 public:
  explicit ReplySink(std::unique_ptr<PendingReply> pending);
  void operator()(const Reply& reply) const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

class BridgeEndpoint {
 public:
  using Dispatch = std::function<void(BridgeCall& call, ReplySink reply)>;

  // `page_uri` gives the URI the view shows now (null when none): calls from anywhere else are
  // refused.
  BridgeEndpoint(Dispatch dispatch, std::function<const char*()> page_uri);
  BridgeEndpoint(const BridgeEndpoint&) = delete;
  BridgeEndpoint& operator=(const BridgeEndpoint&) = delete;

  Status install(WebKitUserContentManager* content);
  // Drops the pieces of long replies a page leaves unfetched when it goes: when the view's next
  // load commits, and when its web process ends.
  void follow_pages(WebKitWebView* view);

  // Tells the page that the window was asked to close (it said it listens for that).
  static void announce_close_request(WebKitWebView* view);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data);
  void answer_piece(const char* request, JSCValue* message, WebKitScriptMessageReply* reply) const;

  Dispatch dispatch_;
  std::function<const char*()> page_uri_;
  std::shared_ptr<ReplyPieces> pieces_ = std::make_shared<ReplyPieces>();
};

}  // namespace narvi
