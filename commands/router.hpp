#pragma once
// Routes a named call with a JSON object of arguments to one command of the table and produces
// exactly one reply. Knows nothing of GTK or WebKit: the bridge and narvi-invoke both use it.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commands/serial_queue.hpp"
#include "commands/worker_pool.hpp"
#include "core/json_value.hpp"
#include "core/result.hpp"

namespace narvi {

// A reply carries the JSON text of the command's result (ok) or of its error value.
struct Reply {
  bool ok = false;
  std::string json;
};

Reply ok_reply(std::string json);
// Compact JSON; invalid UTF-8 in texts becomes U+FFFD instead of failing.
std::string to_json_text(const nlohmann::json& value);
Reply error_reply(std::string_view text);  // a JSON string holding the text

// Where a command runs: on the serial queue's one thread, one at a time in the order of the calls
// (every command that does not wait on the user), or on a worker thread of its own.
enum class Runs { serial, worker };

// Reads the arguments (in the table's order, the first unreadable one ends the call) and
// returns the command's work, which runs later on the thread its entry names.
using Work = std::function<Reply()>;
using Prepare = std::function<Result<Work>(const json::Value& args)>;

struct CommandSpec {
  std::string_view name;
  Runs runs;
  Prepare prepare;
};

// The argument error texts; `description` is what the reader found wrong.
std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view description);
// Reads a required text argument.
Result<std::string> read_text_arg(const json::Value& args, std::string_view command,
                                  std::string_view key);

class Router {
 public:
  Router(std::span<const CommandSpec> table, SerialQueue& serial_queue, WorkerPool& workers)
      : table_(table), serial_queue_(serial_queue), workers_(workers) {}

  // `done` is called exactly once (unless the queues have been stopped): at once for an unknown
  // name; on the serial queue for serial commands, their argument errors included, so that
  // their replies keep the order of the calls; on a worker thread for worker commands. An
  // exception thrown by a command becomes an error reply naming the command.
  void handle(std::string_view name, const json::Value& args,
              std::function<void(Reply)> done) const;

  std::span<const CommandSpec> table() const { return table_; }

 private:
  std::span<const CommandSpec> table_;
  SerialQueue& serial_queue_;
  WorkerPool& workers_;
};

// The reply for a command that failed in a way it does not report itself.
Reply unexpected_failure_reply(std::string_view command, std::string_view what);

}  // namespace narvi
