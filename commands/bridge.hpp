#pragma once
// The message format between the page's relay and the backend: the page sends the JSON text
// {"id":N,"kind":"command"|"host","name":"…","args":{…}} and gets back "R" or "E" followed by
// the JSON text of the result or the error value, which the page's client parses itself. A
// call's kind says whether the command table or the host services answer it. A long reply is
// sent as "P<token>:<count>" instead, and the relay fetches its pieces (reply_pieces.hpp).
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/host_services.hpp"
#include "commands/router.hpp"
#include "core/json_value.hpp"
#include "core/result.hpp"

namespace narvi {

// Larger messages are refused before parsing; a playlist of tens of thousands of items is far
// below.
inline constexpr std::size_t kMaxBridgeMessage = 64u << 20;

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

}  // namespace narvi
