#pragma once
// The message format between the page's relay and the backend: the page sends the JSON text
// {"id":N,"kind":"command"|"host","name":"…","args":{…}} and gets back "R" or "E" followed by
// the JSON text of the result or the error value, which the page's client parses itself. A
// call's kind says whether the command table or the host services answer it. A long reply is
// sent as "P<token>:<count>" instead, and the relay fetches its pieces (reply_pieces.hpp).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/host_services.hpp"
#include "commands/router.hpp"
#include "commands/serial_queue.hpp"
#include "core/json_value.hpp"
#include "core/result.hpp"

namespace narvi {

// Larger messages are refused before parsing; a playlist of tens of thousands of items is far
// below.
inline constexpr std::size_t kMaxBridgeMessage = 64u << 20;
inline constexpr std::string_view kTooLargeMessageText = "bridge message too large";

struct BridgeCall {
  enum class Kind { command, host };
  Kind kind = Kind::command;
  std::string name;
  json::Value args;
};

Result<BridgeCall> parse_bridge_message(std::string_view text);

std::string encode_reply(const Reply& reply);

// Hands a call to the command router or to the host services, as its kind says; `done` receives
// the one reply. Both tables outlive the call.
void dispatch_bridge_call(const Router& router, std::span<const HostServiceSpec> host_services,
                          const BridgeCall& call, std::function<void(Reply)> done);

// Reads the page's messages off the window's thread. A copy of a large show's unsaved changes is
// a message of megabytes, sent every second or two while the user edits: parsed where it arrives,
// it would hold the window for a tenth of a second each time. Messages are parsed, and handed on,
// on a thread of the reader's own, one at a time in the order they came, so the serial commands
// reach their queue in the order the page sent them (a copy kept and its removal never overtake
// each other), and host calls reach the window's thread in that order too.
class BridgeReader {
 public:
  // Receives each call read, on the reader's thread, with where its one reply goes.
  using HandOn = std::function<void(BridgeCall& call, std::function<void(Reply)> done)>;

  // Commands go to `commands` (the router reads their arguments there, still off the window's
  // thread); host calls go to `host`, which takes them to the thread the host services run on.
  BridgeReader(HandOn commands, HandOn host)
      : commands_(std::move(commands)), host_(std::move(host)) {}
  BridgeReader(const BridgeReader&) = delete;
  BridgeReader& operator=(const BridgeReader&) = delete;
  ~BridgeReader() { stop(); }

  // A piece of a message's text as it came: `size` bytes at `data`, which also keeps them alive.
  struct Part {
    std::shared_ptr<const char> data;
    std::size_t size = 0;
  };

  // Returns at once. `done` gets the one reply of the call, or the error that says why the text
  // (its parts one after the other) is not a call. The parts are joined, if need be, and let go
  // on the reader's thread, never copied on the caller's. Once stopped, the message is dropped
  // with its `done`.
  void read(std::vector<Part> parts, std::function<void(Reply)> done);
  void read(std::string text, std::function<void(Reply)> done);

  // Hands on every message that came before, then ends the reader's thread.
  void stop() { queue_.stop(); }

 private:
  HandOn commands_;
  HandOn host_;
  SerialQueue queue_;
};

// A long message comes in parts, in order (the relay posts each once the one before was taken):
// "part:<index>:<text>" for all but the last, "end:<index>:<text>" for the last, counted from 0.
struct PartHeader {
  std::size_t index = 0;
  bool last = false;
  std::size_t size = 0;  // of the header itself: the text follows
};
// The header of a part; nothing when `text` is no part of a long message.
std::optional<PartHeader> read_part_header(std::string_view text);

// The parts of a long message that have come so far. Used on one thread only.
class MessageParts {
 public:
  // Takes one part (its whole text, header included, which is skipped). Returns the message's
  // parts once its last has come, and none before; a part out of order, or one that makes the
  // message larger than the bound, is an error and drops what had come.
  Result<std::vector<BridgeReader::Part>> add(const PartHeader& header, BridgeReader::Part text);
  void clear() {
    parts_.clear();
    size_ = 0;
  }

 private:
  std::vector<BridgeReader::Part> parts_;
  std::size_t size_ = 0;
};

}  // namespace narvi
