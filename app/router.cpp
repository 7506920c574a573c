/*
 * Finds a command by name, has its arguments checked, and answers through a callback. Preparing
 * turns the arguments into a piece of work, or an error, on the calling thread; the work then runs
 * there or goes to the workers. Failure texts are encoded as JSON strings.
 */
#include "app/router.hpp"

#include <nlohmann/json.hpp>

namespace narvi {

Reply ok_reply(std::string json) { return {true, std::move(json)}; }

std::string to_json_text(const nlohmann::json& value) {
  // Paths can hold bytes that are not UTF-8; they must not abort a reply.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply error_reply(std::string_view text) { return {false, to_json_text(std::string(text))}; }

std::string argument_error(std::string_view key, std::string_view command, std::string_view description) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(description);
  return text;
}

// Without the key "path", the command "open" gets: invalid args `path` for command `open`: command
// open missing required key path.
Result<std::string> read_text_arg(const json::Value& args, std::string_view command, std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr) {
    std::string missing = "command ";
    missing.append(command).append(" missing required key ").append(key);
    return fail(argument_error(key, command, missing));
  }
  if (!value->is_string())
    return fail(argument_error(key, command, "invalid type: " + json::describe(*value) + ", expected a string"));
  return value->as_string();
}

void Router::handle(std::string_view name, const json::Value& args, std::function<void(Reply)> done) const {
  for (const CommandSpec& spec : table_) {
    if (spec.name != name) continue;
    Result<Work> work = spec.prepare(args);
    if (!work) return done(error_reply(work.error()));
    if (spec.runs == Runs::main) return done((*work)());
    // The closure owns the work and the callback, because this call returns before they run;
    // `done` is then called from inside the posted job.
    workers_.post([work = std::move(*work), done = std::move(done)] { done(work()); });
    return;
  }
  done(error_reply("Command " + std::string(name) + " not found"));
}

}  // namespace narvi
