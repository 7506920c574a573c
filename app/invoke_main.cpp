// narvi-invoke COMMAND [ARGS_JSON]: runs one command through the application's router and
// prints its reply as one line of JSON. Exit status: 0 result, 1 error value, 2 usage error.
#include <cstdio>
#include <future>
#include <string>

#include "app/commands.hpp"
#include "app/identity.hpp"
#include "app/router.hpp"
#include "play_root/file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/settings.hpp"
#include "core/json5.hpp"

namespace {

// Without the desktop window there is nobody to show a chooser to.
class NoDialogs final : public narvi::play_root::FileDialogs {
 public:
  narvi::Result<std::optional<std::string>> choose_folder(std::optional<std::string>,
                                                         std::optional<std::string>) override {
    // A plain failure, not an empty optional: an empty optional would still be a successful
    // Result.
    return narvi::fail(kText);
  }
  narvi::Result<std::optional<std::string>> choose_file(std::optional<std::string>,
                                                       std::optional<std::string>) override {
    return narvi::fail(kText);
  }

 private:
  static constexpr const char* kText = "this command shows a file chooser and needs the narvi-author desktop window";
};

int usage() {
  std::fprintf(stderr, "usage: narvi-invoke COMMAND [ARGS_JSON]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage();
  const std::string name = argv[1];
  // Leaving out ARGS_JSON means an empty object, so "narvi-invoke NAME" and "narvi-invoke NAME {}"
  // run the same call.
  auto args = narvi::json5::parse(argc == 3 ? argv[2] : "{}");
  if (!args) {
    std::fprintf(stderr, "narvi-invoke: ARGS_JSON is not valid JSON: %s\n", args.error().c_str());
    return 2;
  }
  // Valid JSON of another kind, such as [1] or 3, stops here with status 2, before any command
  // runs.
  if (!args->is_object()) {
    std::fprintf(stderr, "narvi-invoke: ARGS_JSON must be a JSON object\n");
    return 2;
  }

  narvi::WorkerPool workers;
  narvi::play_root::PathResolver paths(narvi::identity::kApplicationId);
  narvi::play_root::MediaScope scope;
  NoDialogs dialogs;
  // The struct holds references, so the objects it names are declared before it, and it is
  // declared before the table; locals are destroyed in reverse order.
  narvi::CommandServices services{paths, scope, dialogs};
  auto table = narvi::make_command_table(services);
  narvi::Router router(table, workers);

  // The reply comes through a callback, perhaps from another thread, so main blocks on the future
  // until it arrives. The callback must run exactly once: a second set_value throws, and without a
  // first one get() never returns.
  std::promise<narvi::Reply> promise;
  auto reply_future = promise.get_future();
  router.handle(name, *args, [&promise](narvi::Reply reply) { promise.set_value(std::move(reply)); });
  narvi::Reply reply = reply_future.get();
  workers.stop();

  // Written by length, so the output does not depend on a terminating null.
  std::fwrite(reply.json.data(), 1, reply.json.size(), stdout);
  std::fputc('\n', stdout);
  return reply.ok ? 0 : 1;
}
