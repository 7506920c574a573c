/*
 * Looks up a called command in the table, has its arguments read on the caller's thread and posts
 * the resulting work to the serial queue or the worker pool. Results and failures alike end as a
 * Reply holding JSON text: argument errors are worded by argument_error(), escaped exceptions by
 * unexpected_failure_reply(). The reply reaches the caller through `done`, called from the posted
 * task or, for an unknown name, directly from handle().
 */
#include "commands/router.hpp"

#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

namespace narvi {

Reply ok_reply(std::string json) { return {true, std::move(json)}; }

// The -1 keeps the text on one line, and the `false` leaves non-ASCII characters as they are
// instead of escaping them.
std::string to_json_text(const nlohmann::json& value) {
  // Paths can hold bytes that are not UTF-8; they must not abort a reply.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The text becomes a JSON string value first, so quotes and line breaks in it come out escaped.
Reply error_reply(std::string_view text) { return {false, to_json_text(std::string(text))}; }

std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view description) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(description);
  return text;
}

Result<std::string> read_text_arg(const json::Value& args, std::string_view command,
                                  std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr) {
    std::string missing = "command ";
    missing.append(command).append(" missing required key ").append(key);
    return fail(argument_error(key, command, missing));
  }
  if (!value->is_string())
    return fail(argument_error(key, command,
                               "invalid type: " + json::describe(*value) + ", expected a string"));
  return value->as_string();
}

Reply unexpected_failure_reply(std::string_view command, std::string_view what) {
  std::string text = "Command ";
  text.append(command).append(" failed unexpectedly: ").append(what);
  return error_reply(text);
}

namespace {

// The last net under every command: whatever escapes becomes that command's error reply.
Reply guarded(std::string_view command, const Work& work) {
  try {
    return work();
  } catch (const std::exception& error) {
    return unexpected_failure_reply(command, error.what());
  } catch (...) {
    return unexpected_failure_reply(command, "unknown error");
  }
}

}  // namespace

void Router::handle(std::string_view name, const json::Value& args,
                    std::function<void(Reply)> done) const {
  for (const CommandSpec& spec : table_) {
    if (spec.name != name) continue;
    // Taken from the table, not from `name`: the task may run after handle() has returned, when
    // the caller's text can be gone. The table's own text must outlive the queued tasks.
    const std::string_view command = spec.name;
    // The arguments are read here, while the caller's value lives; the command runs later.
    std::optional<Reply> refusal;
    Work work;
    try {
      Result<Work> prepared = spec.prepare(args);
      if (prepared)
        work = std::move(*prepared);
      else
        refusal = error_reply(prepared.error());
    } catch (const std::exception& error) {
      refusal = unexpected_failure_reply(command, error.what());
    } catch (...) {
      refusal = unexpected_failure_reply(command, "unknown error");
    }
    // After a failed prepare `work` is empty and must not be called, so the refusal is checked
    // first.
    auto run = [command, refusal = std::move(refusal), work = std::move(work),
                done = std::move(done)] { done(refusal ? *refusal : guarded(command, work)); };
    if (spec.runs == Runs::serial)
      serial_queue_.post(std::move(run));
    else
      workers_.post(std::move(run));
    return;
  }
  done(error_reply("Command " + std::string(name) + " not found"));
}

}  // namespace narvi
