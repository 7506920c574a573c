#pragma once
// The backend's end of the command bridge inside the web view: the relay injected into the
// page's top frame (in a script world of its own), the message handler, and the delivery of
// every reply on the main thread, exactly once, whichever thread produced it. The handler only
// takes a message's text; it is parsed, and its call handed on, off the main thread (BridgeReader).
#include <cstdint>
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
  // Called on the bridge reader's thread for commands, and on the main thread for host calls.
  using Dispatch = std::function<void(BridgeCall& call, std::function<void(Reply)> reply)>;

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

  // Hands on every call the page sent before, then reads no more: called before the command
  // queues stop, so that a call the page made (a save) reaches its queue and is run.
  void stop_reading() { reader_.stop(); }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data);
  void answer_piece(const char* request, JSCValue* message, WebKitScriptMessageReply* reply) const;
  // Takes one part of a long message: a part before the last is answered at once, the last one's
  // reply is the call's.
  void take_part(const PartHeader& header, BridgeReader::Part text, JSCValue* message,
                 WebKitScriptMessageReply* reply, const ReplySink& sink);

  Dispatch dispatch_;
  std::function<const char*()> page_uri_;
  std::shared_ptr<ReplyPieces> pieces_ = std::make_shared<ReplyPieces>();
  // The long message the page is sending in parts, and the page that sends it.
  MessageParts parts_;
  std::uint64_t parts_page_ = 0;
  // Last: it stops, and hands on what it holds, before the members it hands calls to go.
  BridgeReader reader_;
};

}  // namespace narvi
