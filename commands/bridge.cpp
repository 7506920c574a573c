#include "commands/bridge.hpp"

#include "core/json5.hpp"

namespace narvi {

Result<BridgeCall> parse_bridge_message(std::string_view text) {
  if (text.size() > kMaxBridgeMessage) return fail("bridge message too large");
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
  for (json::Member& member : root.as_object())
    if (member.name == "args") {
      call.args = std::move(member.value);
      break;
    }
  if (!call.args.is_object()) return fail("malformed bridge message: args must be an object");
  return call;
}

std::string encode_reply(const Reply& reply) { return (reply.ok ? "R" : "E") + reply.json; }

void dispatch_bridge_call(const Router& router, std::span<const HostServiceSpec> host_services,
                          const BridgeCall& call, std::function<void(Reply)> done) {
  if (call.kind == BridgeCall::Kind::command)
    router.handle(call.name, call.args, std::move(done));
  else
    handle_host_call(host_services, call.name, call.args, std::move(done));
}

}  // namespace narvi
