// narvi-invoke COMMAND [ARGS_JSON | -]: runs one command through the application's router and
// prints its reply as one line of JSON. Exit status: 0 result, 1 error value, 2 usage error.
// "-" reads ARGS_JSON from standard input: a whole playlist is far larger than the system lets
// one command-line argument be.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <span>
#include <string>
#include <string_view>

#include "commands/commands.hpp"
#include "commands/identity.hpp"
#include "commands/router.hpp"
#include "commands/serial_queue.hpp"
#include "core/json5.hpp"
#include "play_root/file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/settings.hpp"
#include "playlist/unsaved_copies.hpp"

namespace {

// Without the desktop window there is nobody to show a chooser to.
class NoDialogs final : public narvi::play_root::FileDialogs {
 public:
  narvi::Result<std::optional<std::string>> choose_folder(std::optional<std::string>,
                                                          std::optional<std::string>) override {
    // Failing, rather than returning an empty optional, gives the command a text that says why
    // there is no choice.
    return narvi::fail(kText);
  }
  narvi::Result<std::optional<std::string>> choose_file(std::optional<std::string>,
                                                        std::optional<std::string>) override {
    return narvi::fail(kText);
  }

 private:
  static constexpr const char* kText =
      "this command shows a file chooser and needs the narvi-author desktop window";
};

constexpr const char* kUsage =
    "usage: narvi-invoke COMMAND [ARGS_JSON | -]\n       narvi-invoke --help | --version\n";

// Writes to stderr, so that stdout carries nothing but replies and requested help. The returned 2
// is passed straight on as main's exit status.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The command list comes from the router's own table, so it cannot drift from what runs.
void print_help(std::span<const narvi::CommandSpec> table) {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Runs one command of Narvi Author through the same router as the desktop app and prints\n"
      "the reply as one line of compact JSON: the result, or the error value.\n"
      "\n"
      "ARGS_JSON is a JSON object holding the command's arguments (default: {}).\n"
      "With -, the object is read from standard input instead, whatever its size.\n"
      "\n"
      "Exit status: 0 for a result, 1 for an error value, 2 for a usage error.\n"
      "\n"
      "Commands:\n",
      stdout);
  // The names are string views, which need not end in a null byte, so the length is passed along
  // with the pointer.
  for (const narvi::CommandSpec& command : table)
    std::printf("  %.*s\n", static_cast<int>(command.name.size()), command.name.data());
}

// Appends to `out`, so the caller empties it first. On failure it may already hold part of the
// input.
bool read_all(std::FILE* stream, std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    out.append(buffer, got);
    // A short read means end of input or an error, and ferror tells which. Input of exactly 65536
    // bytes fills the buffer once, then a second read of 0 bytes ends the loop.
    if (got < sizeof buffer) return std::ferror(stream) == 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Order matters down to the router: locals are destroyed in reverse, so what is declared here
  // outlives the services, table and router that use it.
  narvi::SerialQueue serial_queue;
  narvi::WorkerPool workers;
  narvi::play_root::PathResolver paths(narvi::identity::kApplicationId);
  narvi::play_root::MediaScope scope;
  NoDialogs dialogs;
  // The folder comes from a callback that refers to `paths`, so `paths` must be declared before
  // the copies.
  narvi::UnsavedCopies copies([&paths] { return paths.state_dir(); }, narvi::identity::kVersion);
  narvi::CommandServices services{paths, scope, dialogs, copies};
  // Built before the arguments are looked at, because --help prints it.
  const auto table = narvi::make_command_table(services);

  // Taken as an option only when it stands alone; with a second argument, "--help" is handed to
  // the router as a command name.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_help(table);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("narvi-invoke %s\n", narvi::identity::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  // argc counts the program itself, so this admits a command with or without one argument.
  if (argc < 2 || argc > 3) return usage();

  const std::string name = argv[1];
  std::string args_text = "{}";
  if (argc == 3 && std::strcmp(argv[2], "-") == 0) {
    // Without this the input would be appended to the default "{}" and the joined text would not
    // parse.
    args_text.clear();
    if (!read_all(stdin, args_text)) {
      std::fprintf(stderr, "narvi-invoke: cannot read ARGS_JSON from standard input: %s\n",
                   std::strerror(errno));
      return 2;
    }
  } else if (argc == 3) {
    args_text = argv[2];
  }
  auto args = narvi::json5::parse(args_text);
  if (!args) {
    std::fprintf(stderr, "narvi-invoke: ARGS_JSON is not valid JSON: %s\n", args.error().c_str());
    return 2;
  }
  // Text such as [1] parses but is refused here, before any command runs.
  if (!args->is_object()) {
    std::fprintf(stderr, "narvi-invoke: ARGS_JSON must be a JSON object\n");
    return 2;
  }
  args_text = std::string();  // a playlist may be large; the parsed value is all that is needed

  narvi::Router router(table, serial_queue, workers);
  // The reply may be set from another thread, and get() below waits for it. The callback holds the
  // promise by reference because std::function needs a copyable target and a promise can only be
  // moved. It must be called once: a second set_value would throw.
  std::promise<narvi::Reply> promise;
  auto reply_future = promise.get_future();
  router.handle(name, *args,
                [&promise](narvi::Reply reply) { promise.set_value(std::move(reply)); });
  narvi::Reply reply = reply_future.get();
  serial_queue.stop();
  workers.stop();

  // Written by length, so the output does not depend on a terminating null byte.
  std::fwrite(reply.json.data(), 1, reply.json.size(), stdout);
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "narvi-invoke: cannot write the reply: %s\n", std::strerror(errno));
    // The command has already run by now, so this status 2 does not mean that nothing was changed.
    return 2;
  }
  return reply.ok ? 0 : 1;
}
