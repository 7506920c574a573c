/*
 * Turns message text from the page into a call, and the call into one reply. A long message comes
 * in pieces: read_part_header recognises each piece, and MessageParts::add gathers them in order
 * until the last hands back the whole list. BridgeReader::read takes such a list, or a single
 * text, joins and parses it on its queue, and passes the call to the command or host receiver.
 * Text that is no valid call is answered through the same `done` as a call would be.
 */
#include "commands/bridge.hpp"

#include "core/json5.hpp"

namespace narvi {

Result<BridgeCall> parse_bridge_message(std::string_view text) {
  // The bound is inclusive: exactly 64 MiB still passes.
  if (text.size() > kMaxBridgeMessage) return fail(std::string(kTooLargeMessageText));
  auto parsed = json5::parse(text);
  if (!parsed) return fail("malformed bridge message: " + parsed.error());
  json::Value& root = *parsed;
  if (!root.is_object()) return fail("malformed bridge message: not an object");

  const json::Value* kind = root.find("kind");
  const json::Value* name = root.find("name");
  if (kind == nullptr || !kind->is_string() || name == nullptr || !name->is_string())
    return fail("malformed bridge message: kind and name must be texts");

  BridgeCall call;
  if (kind->as_string() == "command")
    call.kind = BridgeCall::Kind::command;
  else if (kind->as_string() == "host")
    call.kind = BridgeCall::Kind::host;
  else
    return fail("malformed bridge message: unknown kind");
  call.name = name->as_string();
  // The arguments are moved out of the parsed tree, not copied, as they can be megabytes. The
  // first member named args is taken.
  for (json::Member& member : root.as_object())
    if (member.name == "args") {
      call.args = std::move(member.value);
      break;
    }
  if (!call.args.is_object()) return fail("malformed bridge message: args must be an object");
  return call;
}

// A successful null result becomes "Rnull".
std::string encode_reply(const Reply& reply) { return (reply.ok ? "R" : "E") + reply.json; }

void dispatch_bridge_call(const Router& router, std::span<const HostServiceSpec> host_services,
                          const BridgeCall& call, std::function<void(Reply)> done) {
  if (call.kind == BridgeCall::Kind::command)
    router.handle(call.name, call.args, std::move(done));
  else
    handle_host_call(host_services, call.name, call.args, std::move(done));
}

void BridgeReader::read(std::vector<Part> parts, std::function<void(Reply)> done) {
  // The lambda is mutable because it empties `parts` and moves `done` on.
  queue_.post([this, parts = std::move(parts), done = std::move(done)]() mutable {
    std::size_t size = 0;
    for (const Part& part : parts) size += part.size;
    if (size > kMaxBridgeMessage) return done(error_reply(kTooLargeMessageText));
    std::string joined;
    std::string_view text;
    if (parts.size() == 1) {
      // A message in one piece is parsed where it lies, without a copy, so `parts` must stay
      // filled until parsing ends.
      text = std::string_view(parts.front().data.get(), size);
    } else {
      joined.reserve(size);
      for (const Part& part : parts) joined.append(part.data.get(), part.size);
      parts.clear();
      text = joined;
    }
    Result<BridgeCall> call = parse_bridge_message(text);
    // The text is let go before the call is handed on: the arguments hold what they need of it.
    parts.clear();
    // Swapping with an empty string gives the buffer back, where clear() could keep its capacity.
    // `text` dangles from here on and must not be read.
    std::string().swap(joined);
    if (!call) return done(error_reply(call.error()));
    (call->kind == BridgeCall::Kind::command ? commands_ : host_)(*call, std::move(done));
  });
}

void BridgeReader::read(std::string text, std::function<void(Reply)> done) {
  auto owned = std::make_shared<std::string>(std::move(text));
  const std::size_t size = owned->size();
  // The pointer shares ownership of the whole string but points at its characters, so they live as
  // long as the part does.
  read({Part{std::shared_ptr<const char>(owned, owned->data()), size}}, std::move(done));
}

std::optional<PartHeader> read_part_header(std::string_view text) {
  PartHeader header;
  std::string_view rest;
  if (text.starts_with("part:"))
    rest = text.substr(5);
  else if (text.starts_with("end:"))
    rest = text.substr(4), header.last = true;
  else
    return std::nullopt;
  const std::size_t colon = rest.find(':');
  // A missing colon gives npos, which is also above 9. At most nine digits remain, so the index
  // can't overflow.
  if (colon == 0 || colon > 9) return std::nullopt;
  for (const char c : rest.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    header.index = header.index * 10 + static_cast<std::size_t>(c - '0');
  }
  // `rest` views the same buffer as `text`, so the pointer difference is the prefix length:
  // "part:12:abc" gives 5 + 2 + 1 = 8.
  header.size = static_cast<std::size_t>(rest.data() - text.data()) + colon + 1;
  return header;
}

// `header` must come from this very text, or the subtraction of its size could wrap round. An
// empty list returned means that more parts are due.
Result<std::vector<BridgeReader::Part>> MessageParts::add(const PartHeader& header,
                                                          BridgeReader::Part text) {
  // A first part starts a message afresh, whatever an earlier one left unfinished.
  if (header.index == 0) clear();
  // The index must equal the number of parts held: after 0 and 1 only 2 fits. Once an error has
  // cleared the list, later parts are refused until a new part 0.
  if (header.index != parts_.size()) {
    clear();
    return fail("malformed bridge message: a part out of order");
  }
  const std::size_t size = text.size - header.size;
  size_ += size;
  if (size_ > kMaxBridgeMessage) {
    clear();
    return fail(std::string(kTooLargeMessageText));
  }
  // Points past the header while keeping the whole received buffer alive, so nothing is copied.
  parts_.push_back({std::shared_ptr<const char>(text.data, text.data.get() + header.size), size});
  if (!header.last) return std::vector<BridgeReader::Part>();
  std::vector<BridgeReader::Part> whole = std::move(parts_);
  // Resets the byte count as well, and leaves the moved-from list surely empty for the next
  // message.
  clear();
  return whole;
}

}  // namespace narvi
