// narvi-invoke as a separate program: arguments, standard input, exit statuses and the one-line
// reply, run the way a script runs it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/router.hpp"
#include "play_root/file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/settings.hpp"
#include "playlist/unsaved_copies.hpp"
#include "tests/support/temp_dir.hpp"

// POSIX leaves this declaration to the program. invoke() passes it to posix_spawn, which is how
// the XDG_CONFIG_HOME set by the fixture reaches the child.
extern char** environ;

namespace narvi {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs narvi-invoke with `args`, feeding `input` to its standard input while reading both of its
// outputs, so that neither side can fill a pipe and stall the other.
Outcome invoke(const std::vector<std::string>& args, const std::string& input = "") {
  // In each pair, index 0 is the reading end and 1 the writing end. Close-on-exec keeps the
  // parent's ends out of the child: if the child held its own copy of in[1], its standard input
  // would never end.
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies dup2 makes do not carry close-on-exec, so of these pipes only descriptors 0, 1 and
  // 2 stay open in the program.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_text{NARVI_INVOKE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv_text, which must therefore stay unchanged until
  // the spawn.
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, NARVI_INVOKE, &actions, nullptr, argv.data(), environ);
  // The child's ends are closed in this process next. While out[1] or err[1] stayed open here, the
  // reads below would never see end of file and the loop would not finish.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  Outcome run;
  // posix_spawn returns the error number itself instead of setting errno. The outcome returned
  // from here keeps status -1.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << NARVI_INVOKE << ": " << std::strerror(spawned);
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }

  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  // The writing end does not block, so a large input goes out in parts: `written` counts the bytes
  // delivered so far, and `writer` becomes -1 once the pipe is closed.
  std::size_t written = 0;
  int writer = in[1];
  // With nothing to send, closing at once gives the child an immediate end of input.
  if (input.empty()) {
    ::close(writer);
    writer = -1;
  }
  bool out_open = true, err_open = true;
  // A write to a closed pipe now fails with EPIPE instead of killing the test process. The setting
  // is process-wide and is inherited by programs spawned later.
  std::signal(SIGPIPE, SIG_IGN);  // the program may stop reading early; that is its business
  while (out_open || err_open) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {writer, POLLOUT, 0}};
    // Once the input is delivered, only the two outputs are polled. The 60 seconds start anew in
    // each round, so they limit silence and not the whole run.
    if (::poll(fds, writer >= 0 ? 3 : 2, 60'000) <= 0) {
      ADD_FAILURE() << "narvi-invoke stopped answering";
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      // A hang-up may be reported with no data left. It must still lead to a read, because the
      // read returning 0 is what clears the open flag and ends the loop.
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0)
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
      else
        (i == 0 ? out_open : err_open) = false;
    }
    // POLLERR is how Linux reports that the reader has gone. Trying the write then yields the
    // error that the lines below turn into a close.
    if (writer >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t put = ::write(writer, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // EAGAIN only means the pipe is full, so the next round tries again. Any other error counts
      // the input as delivered, which closes the pipe while the outputs are still read to their
      // end.
      if (put < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        ::close(writer);
        writer = -1;
      }
    }
  }
  // Still open if the loop gave up, or if the program closed both outputs before taking all of its
  // input.
  if (writer >= 0) ::close(writer);
  ::close(out[0]);
  ::close(err[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // Real exit statuses run from 0 to 255, so -1 for a program killed by a signal cannot match a
  // status the tests expect.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

// Gives each test a play root with one video and one image, and a settings folder of its own, so
// the list of recent play roots starts empty and the user's settings are not touched.
class InvokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    fs::create_directories(root_ / "show" / "videos");
    fs::create_directories(root_ / "show" / "images");
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "show" / "videos" / "clip.mp4") << "v";
    std::ofstream(root_ / "show" / "images" / "still.png") << "i";
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }

  std::string show() const { return (root_ / "show").string(); }

  narvi::test::TempDir temp_;
  fs::path root_;
};

// Far beyond the 128 KiB that one command-line argument may hold.
nlohmann::json big_playlist(int count) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    // Even items are videos and odd ones images. Each `next` names the following item and the last
    // wraps round to item-0, so no link leads outside the list.
    const bool video = i % 2 == 0;
    nlohmann::json item = {{"type", video ? "video" : "image"},
                           {"id", "item-" + std::to_string(i)},
                           {"file", video ? "videos/clip.mp4" : "images/still.png"},
                           {"next", "item-" + std::to_string((i + 1) % count)},
                           {"serial_triggers", {{{"receive", i % 256}, {"jump_to", "item-0"}}}},
                           {"time_triggers", nlohmann::json::array()}};
    // Only images carry a timeout here.
    if (!video) item["timeout"] = 3;
    items.push_back(std::move(item));
  }
  return {{"play_start", "item-0"}, {"media_path", "."}, {"playlist", std::move(items)}};
}

TEST_F(InvokeTest, TenThousandItemsSaveAndLoadThroughStandardInput) {
  const int kItems = 10'000;
  const nlohmann::json playlist = big_playlist(kItems);
  const std::string args =
      nlohmann::json{{"playRoot", show()}, {"playlist", playlist}, {"authoredWith", "bloom"}}
          .dump();
  // Makes sure the text really is too long for one argument; otherwise the test would prove
  // nothing about standard input.
  ASSERT_GT(args.size(), 1'000'000u);

  Outcome saved = invoke({"save_playlist_file", "-"}, args);
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "null\n");
  ASSERT_TRUE(fs::exists(root_ / "show" / "playlist.nvl"));

  Outcome loaded = invoke({"load_playlist_file", "-"}, nlohmann::json{{"playRoot", show()}}.dump());
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  // Without this, size() - 1 below would wrap round for an empty reply.
  ASSERT_FALSE(loaded.out.empty());
  // find gives the first newline, so equality with the last index means there is exactly one, at
  // the end.
  EXPECT_EQ(loaded.out.find('\n'), loaded.out.size() - 1) << "the reply must be one line";
  const nlohmann::json reply = nlohmann::json::parse(loaded.out);
  ASSERT_EQ(reply["playlist"].size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(reply["play_start"], "item-0");
  EXPECT_EQ(reply["authored_with"], "bloom");
  // Samples the first, second, a middle and the last item. The expected `receive` values are 0, 1,
  // 135 (4999 - 19 * 256) and 15 (9999 - 39 * 256).
  for (int i : {0, 1, 4'999, kItems - 1}) {
    const nlohmann::json& item = reply["playlist"][static_cast<std::size_t>(i)];
    EXPECT_EQ(item["id"], playlist["playlist"][static_cast<std::size_t>(i)]["id"]);
    EXPECT_EQ(item["next"], playlist["playlist"][static_cast<std::size_t>(i)]["next"]);
    EXPECT_EQ(item["serial_triggers"][0]["receive"], i % 256);
  }
}

TEST_F(InvokeTest, StandardInputKeepsTheStatusesAndTheOneLineReply) {
  // SetUp creates no videos/gone.mp4 and no start item is named, so this save has to be refused.
  const std::string bad_item =
      R"({"playRoot":")" + show() +
      R"(","playlist":{"playlist":[{"type":"video","id":"a","file":"videos/gone.mp4"}]},"authoredWith":"bloom"})";
  // Status 0 comes with a result and 1 with a command's error, both as JSON on standard output.
  // Status 2 means the call itself could not be read: bad JSON, a value that is not an object, or
  // a wrong number of arguments. It prints only to standard error.
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;  // exact, or empty when nothing may be printed
  } cases[] = {
      {{"get_recent_play_roots", "-"}, "{}", 0, "[]\n"},
      {{"get_recent_play_roots", "-"}, " {\n}\n", 0, "[]\n"},
      {{"get_recent_play_roots"}, "", 0, "[]\n"},
      {{"get_recent_play_roots", "{}"}, "", 0, "[]\n"},
      {{"no_such_command", "-"}, "{}", 1, "\"Command no_such_command not found\"\n"},
      // The media route belongs to the desktop app's page alone.
      {{"get_media_route", "-"}, "{}", 1, "\"Command get_media_route not found\"\n"},
      {{"scan_play_root", "-"},
       "{}",
       1,
       "\"invalid args `path` for command `scan_play_root`: command scan_play_root missing "
       "required key path\"\n"},
      {{"validate_play_root", "-"},
       "{\"path\":\"" + show() + "\"}",
       0,
       R"({"valid":true,"error":null,"video_count":1,"image_count":1})"
       "\n"},
      {{"get_recent_play_roots", "-"}, "", 2, ""},
      {{"get_recent_play_roots", "-"}, "[1,2]", 2, ""},
      {{"get_recent_play_roots", "-"}, "{\"a\":", 2, ""},
      {{"get_recent_play_roots", "-", "extra"}, "{}", 2, ""},
      {{}, "", 2, ""},
  };
  for (const auto& c : cases) {
    Outcome run = invoke(c.args, c.input);
    const std::string shown =
        (c.args.empty() ? std::string("(none)") : c.args[0]) + " <<< " + c.input;
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << shown;
    if (c.status == 2) {
      EXPECT_NE(run.err.find("narvi-invoke"), std::string::npos) << shown;
    }
  }

  // A save's objections still come back together, as one line holding the list.
  Outcome save = invoke({"save_playlist_file", "-"}, bad_item);
  EXPECT_EQ(save.status, 1);
  const nlohmann::json objections = nlohmann::json::parse(save.out);
  ASSERT_TRUE(objections.is_array()) << save.out;
  EXPECT_FALSE(objections.empty());
  EXPECT_EQ(save.out.find('\n'), save.out.size() - 1);
  // A refused save must not leave a playlist behind.
  EXPECT_FALSE(fs::exists(root_ / "show" / "playlist.nvl"));
}

TEST(Invoke, HelpListsEveryCommandOfTheRouterTable) {
  Outcome help = invoke({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.empty()) << help.err;
  EXPECT_NE(help.out.find("usage: narvi-invoke COMMAND [ARGS_JSON | -]"), std::string::npos)
      << help.out;

  // The table needs a full set of services, but only the names in it are read, so no dialog is
  // opened here.
  class NoDialogs final : public play_root::FileDialogs {
    Result<std::optional<std::string>> choose_folder(std::optional<std::string>,
                                                     std::optional<std::string>) override {
      return std::optional<std::string>();
    }
    Result<std::optional<std::string>> choose_file(std::optional<std::string>,
                                                   std::optional<std::string>) override {
      return std::optional<std::string>();
    }
  } dialogs;
  play_root::PathResolver paths("org.narvi.Author");
  play_root::MediaScope scope;
  UnsavedCopies copies([] { return Result<std::string>(fail("unused")); });
  CommandServices services{paths, scope, dialogs, copies};
  std::string listed;
  for (const CommandSpec& command : make_command_table(services))
    listed += "  " + std::string(command.name) + "\n";
  const std::size_t heading = help.out.find("Commands:\n");
  ASSERT_NE(heading, std::string::npos) << help.out;
  // The heading with its newline is 10 characters long. Comparing all that follows checks the
  // order of the commands too, and that nothing comes after them.
  EXPECT_EQ(help.out.substr(heading + 10), listed);

  Outcome version = invoke({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version macro must be a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(version.out, "narvi-invoke " NARVI_VERSION "\n");
}

}  // namespace
}  // namespace narvi
