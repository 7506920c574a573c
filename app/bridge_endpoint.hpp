#pragma once
// The backend's end of the command bridge inside the web view: the relay injected into the
// page's top frame (in a script world of its own), the message handler, and the delivery of
// every reply on the main thread, exactly once, whichever thread produced it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "commands/bridge.hpp"
#include "commands/router.hpp"
#include "core/result.hpp"

namespace narvi {

struct PendingReply;

// Long replies waiting for the relay to fetch their pieces (see kReplyPieceSize), by token. Main
// thread only.
class ReplyPieces {
 public:
  // Keeps the pieces; answers the token the relay asks for them by.
  std::uint64_t keep(std::vector<std::string> pieces);
  // Piece `index` of the reply `token`, or null when there is no such piece. A reply is let go
  // once each of its pieces has been fetched.
  std::optional<std::string> take(std::uint64_t token, std::size_t index);

 private:
  struct Kept {
    std::vector<std::string> pieces;
    std::size_t left;
  };
  // A page that went away before fetching its pieces leaves them behind: only so many are kept.
  static constexpr std::size_t kMaxKept = 4;
  std::map<std::uint64_t, Kept> kept_;
  std::uint64_t next_token_ = 1;
};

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

  // Tells the page that the window was asked to close (it said it listens for that).
  static void announce_close_request(WebKitWebView* view);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data);
  void answer_piece(const char* request, JSCValue* message, WebKitScriptMessageReply* reply);

  Dispatch dispatch_;
  std::function<const char*()> page_uri_;
  std::shared_ptr<ReplyPieces> pieces_ = std::make_shared<ReplyPieces>();
};

}  // namespace narvi
