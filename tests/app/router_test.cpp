/*
 * Runs the command router against its full command table, with a worker pool and dialogs that
 * answer by script, then checks the reading of bridge messages and the encoding of replies without
 * a fixture. A router test passes a command name and its arguments as JSON text; the fixture
 * parses them, hands them to the router with a callback and blocks until the reply comes back, so
 * a test reads the same whether the command ran on a worker or not. Expected replies are compared
 * as JSON text, which pins key order and spacing too. Each router test gets its own temporary
 * directory, and the configuration directory lies inside it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/router.hpp"
#include "play_root/file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/settings.hpp"
#include "core/json5.hpp"

namespace narvi {
namespace {

namespace fs = std::filesystem;

// Answers like a user would, and remembers that it was asked.
class ScriptedDialogs final : public play_root::FileDialogs {
 public:
  // What both pickers return; nullopt plays the user cancelling. It has no lock, so set it before
  // the call that opens the picker.
  std::optional<std::string> answer;
  // Atomic because a worker counts up while the test thread reads.
  std::atomic<int> shown{0};
  // Written on the thread that runs the picker. A test may read it once the reply has arrived,
  // because the future that carries the reply orders the write before the read.
  std::thread::id shown_on;

  // Both arguments are ignored, so these tests don't check what a command passes to its picker.
  Result<std::optional<std::string>> choose_folder(std::optional<std::string>, std::optional<std::string>) override {
    ++shown;
    shown_on = std::this_thread::get_id();
    return answer;
  }
  Result<std::optional<std::string>> choose_file(std::optional<std::string>, std::optional<std::string>) override {
    ++shown;
    shown_on = std::this_thread::get_id();
    return answer;
  }
};

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running at the same time apart:
    // ArgumentErrors in process 4242 uses narvi-router-4242-ArgumentErrors.
    root_ = fs::temp_directory_path() / ("narvi-router-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, since the settings tests
    // expect to start with nothing stored.
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    // Stopped before the tree is deleted, so that jobs don't work on files that are being removed.
    workers_.stop();
    fs::remove_all(root_);
  }

  // Calls through the router and waits for the one reply, checking it comes exactly once.
  Reply call(std::string_view name, std::string_view args_json) {
    // Pass text that parses: the result is dereferenced below, whatever the expectation says.
    auto args = json5::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    std::promise<Reply> promise;
    auto future = promise.get_future();
    // Shared with the callback by value, so the counter stays alive for as long as the router
    // keeps a copy of the callback.
    auto replies = std::make_shared<std::atomic<int>>(0);
    router_.handle(name, *args, [&promise, replies](Reply reply) {
      // Just the first reply reaches the promise. A second set_value would throw inside the
      // router's thread, whereas the counter turns a repeated reply into an ordinary test failure.
      if (++*replies == 1) promise.set_value(std::move(reply));
    });
    // Waits without a time limit, so a command that never replies shows up as a hanging test.
    Reply reply = future.get();
    EXPECT_EQ(*replies, 1);
    return reply;
  }

  // Gives the JSON string for a text, quotes and escapes included. It serves both to build the
  // expected error replies and to splice file paths into argument objects.
  static std::string quoted(std::string_view text) { return to_json_text(std::string(text)); }

  // The order of these members matters: services_ is built from the three above it, table_ from
  // services_, and router_ from table_ and workers_. They are all constructed before SetUp sets
  // XDG_CONFIG_HOME, so the settings stay inside root_ as long as the variable is read when a
  // command runs and not when paths_ is built.
  fs::path root_;
  ScriptedDialogs dialogs_;
  play_root::PathResolver paths_{"org.narvi.Author"};
  play_root::MediaScope scope_;
  CommandServices services_{paths_, scope_, dialogs_};
  std::vector<CommandSpec> table_ = make_command_table(services_);
  WorkerPool workers_;
  Router router_{table_, workers_};
};

TEST_F(RouterTest, TableHoldsExactlyTheTwelveCommands) {
  std::vector<std::string_view> names;
  for (const CommandSpec& spec : table_) names.push_back(spec.name);
  // Vector equality checks the order as well, so moving a command within the table fails here just
  // as adding or dropping one does.
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "validate_play_root", "scan_play_root", "get_last_play_root", "set_last_play_root",
                       "get_recent_play_roots", "register_play_root_asset_scope", "load_playlist_file",
                       "save_playlist_file", "pick_play_root_folder", "pick_relink_file",
                       "generate_video_thumbnail_macos", "generate_video_thumbnail_windows"}));
  // Comparing two booleans tests both directions: a picker must run on a worker, and a command
  // that is not a picker must not.
  for (const CommandSpec& spec : table_)
    EXPECT_EQ(spec.runs == Runs::worker, spec.name.starts_with("pick_")) << spec.name;
}

TEST_F(RouterTest, UnknownNamesAreNotFound) {
  // Names match exactly, with no case folding, trimming or prefix match. The empty name leaves two
  // spaces in its error, "Command  not found".
  for (const char* name : {"scan_play_roots", "SCAN_PLAY_ROOT", "Scan_play_root", "", "scan_play_root "}) {
    Reply reply = call(name, "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, quoted(std::string("Command ") + name + " not found"));
  }
}

TEST_F(RouterTest, ArgumentErrors) {
  // Each row holds a command, its arguments and the full error text. Two rows for
  // save_playlist_file show where reading stops: an item without an id is an error of `playlist`
  // itself, while an empty playlist object gets past that argument, so the missing `authoredWith`
  // is reported instead.
  const struct {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"scan_play_root", "{}",
       "invalid args `path` for command `scan_play_root`: command scan_play_root missing required key path"},
      {"validate_play_root", R"({"path":5})",
       "invalid args `path` for command `validate_play_root`: invalid type: integer `5`, expected a string"},
      {"validate_play_root", R"({"path":null})",
       "invalid args `path` for command `validate_play_root`: invalid type: null, expected a string"},
      {"set_last_play_root", R"({"path":["a"]})",
       "invalid args `path` for command `set_last_play_root`: invalid type: sequence, expected a string"},
      // The first argument in reading order is reported, even when later ones are missing too.
      {"save_playlist_file", "{}",
       "invalid args `playRoot` for command `save_playlist_file`: command save_playlist_file missing required key "
       "playRoot"},
      {"save_playlist_file", R"({"playRoot":"/x"})",
       "invalid args `playlist` for command `save_playlist_file`: command save_playlist_file missing required key "
       "playlist"},
      {"save_playlist_file", R"({"playRoot":"/x","playlist":{"playlist":[{"type":"video","file":"a"}]},"authoredWith":"bloom"})",
       "invalid args `playlist` for command `save_playlist_file`: missing field `id`"},
      {"save_playlist_file", R"({"playRoot":"/x","playlist":{}})",
       "invalid args `authoredWith` for command `save_playlist_file`: command save_playlist_file missing required "
       "key authoredWith"},
      {"load_playlist_file", R"({"path":"/x"})",
       "invalid args `playRoot` for command `load_playlist_file`: command load_playlist_file missing required key "
       "playRoot"},
      {"pick_relink_file", R"({"playRoot":"/x"})",
       "invalid args `subfolder` for command `pick_relink_file`: command pick_relink_file missing required key "
       "subfolder"},
      {"generate_video_thumbnail_macos", R"({"filePath":false})",
       "invalid args `filePath` for command `generate_video_thumbnail_macos`: invalid type: boolean `false`, "
       "expected a string"},
      {"generate_video_thumbnail_windows", "{}",
       "invalid args `filePath` for command `generate_video_thumbnail_windows`: command "
       "generate_video_thumbnail_windows missing required key filePath"},
  };
  for (const auto& c : cases) {
    Reply reply = call(c.name, c.args);
    EXPECT_FALSE(reply.ok) << c.name << " " << c.args;
    EXPECT_EQ(reply.json, quoted(c.error)) << c.name << " " << c.args;
  }
  // The pick_relink_file row is the one that could have opened a dialog; its missing `subfolder`
  // has to be found first.
  EXPECT_EQ(dialogs_.shown, 0) << "a picker must not open before its arguments are read";
}

TEST_F(RouterTest, ExtraKeysAreIgnoredAndResultsAreCompact) {
  // One file of each kind, so the two lists and the two counts below each have exactly one entry
  // to show.
  fs::create_directories(root_ / "show" / "videos");
  fs::create_directories(root_ / "show" / "images");
  std::ofstream(root_ / "show" / "videos" / "a.mp4") << "v";
  std::ofstream(root_ / "show" / "images" / "b.png") << "i";
  std::string path = (root_ / "show").string();

  // `playRoot` is a key other commands read as a text. The number 7 would be refused there, but
  // scan_play_root doesn't read it, so it must not matter here.
  Reply scan = call("scan_play_root", R"({"path":)" + quoted(path) + R"(,"playRoot":7,"extra":{"deep":[1]}})");
  ASSERT_TRUE(scan.ok);
  EXPECT_EQ(scan.json,
            R"({"videos":[{"name":"a.mp4","relative_path":"videos/a.mp4"}],"images":[{"name":"b.png","relative_path":"images/b.png"}]})");

  Reply valid = call("validate_play_root", R"({"path":)" + quoted(path) + "}");
  ASSERT_TRUE(valid.ok);
  // A valid root still carries the `error` key, as null, so the page finds the same keys each
  // time.
  EXPECT_EQ(valid.json, R"({"valid":true,"error":null,"video_count":1,"image_count":1})");
}

TEST_F(RouterTest, ThumbnailCommandsAnswerNullForAnyText) {
  for (const char* name : {"generate_video_thumbnail_macos", "generate_video_thumbnail_windows"})
    for (const char* args : {R"({"filePath":""})", R"({"filePath":"/no/such/file.mp4"})", R"({"filePath":"x","y":1})"}) {
      // Null is a success here, not a refusal: an empty path and a file that doesn't exist get the
      // same answer. The argument must still be a text, as the `filePath` rows in ArgumentErrors
      // show.
      Reply reply = call(name, args);
      EXPECT_TRUE(reply.ok) << name << args;
      EXPECT_EQ(reply.json, "null");
    }
}

TEST_F(RouterTest, SettingsCommandsStartEmptyAndRemember) {
  // Nothing is stored yet: a missing last root reads as null, while the recent ones read as an
  // empty list and not as null.
  EXPECT_EQ(call("get_last_play_root", "{}").json, "null");
  EXPECT_EQ(call("get_recent_play_roots", "{}").json, "[]");
  EXPECT_EQ(call("set_last_play_root", R"({"path":"/data/show"})").json, "null");
  EXPECT_EQ(call("set_last_play_root", R"({"path":"/data/demo"})").json, "null");
  EXPECT_EQ(call("get_last_play_root", "{}").json, R"("/data/demo")");
  // Newest first: show was set before demo, so demo leads. Neither folder is created by this test,
  // so storing a path must not depend on its existence.
  EXPECT_EQ(call("get_recent_play_roots", "{}").json, R"(["/data/demo","/data/show"])");
}

TEST_F(RouterTest, PickersRunOnAWorkerAndReplyLater) {
  dialogs_.answer = "/data/show";
  Reply picked = call("pick_play_root_folder", "{}");
  EXPECT_TRUE(picked.ok);
  EXPECT_EQ(picked.json, R"("/data/show")");
  // The test thread handed the call to the router, so a different id proves the dialog did not
  // block the caller.
  EXPECT_NE(dialogs_.shown_on, std::this_thread::get_id());

  // Cancelling is a normal outcome: the reply is ok and holds null, not an error.
  dialogs_.answer = std::nullopt;
  Reply cancelled = call("pick_play_root_folder", "{}");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.json, "null");
}

TEST_F(RouterTest, PlaylistIntegersBeyondDoublePrecisionSurviveALoad) {
  fs::create_directories(root_ / "show");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // load. Its text is JSON5, with bare keys and single quotes, while the reply is plain JSON.
  std::ofstream(root_ / "show" / "playlist.nvl")
      << R"({play_start: 'a', playlist: [{type: 'image', id: 'a', file: 'images/a.png', timeout: 9007199254740993,
             serial_triggers: [{receive: -9223372036854775808, jump_to: 'a'}]}]})";
  Reply loaded = call("load_playlist_file", R"({"playRoot":)" + quoted((root_ / "show").string()) + "}");
  ASSERT_TRUE(loaded.ok) << loaded.json;
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour through
  // one would give 9007199254740992. The receive value is the smallest signed 64-bit integer,
  // whose digits overflow if they are read as a positive number before the sign is applied.
  EXPECT_NE(loaded.json.find(R"("timeout":9007199254740993)"), std::string::npos) << loaded.json;
  EXPECT_NE(loaded.json.find(R"("receive":-9223372036854775808)"), std::string::npos) << loaded.json;
}

TEST_F(RouterTest, SaveObjectionsComeBackAsAList) {
  fs::create_directories(root_ / "show");
  Reply reply = call("save_playlist_file", R"({"playRoot":)" + quoted((root_ / "show").string()) +
                                               R"(,"playlist":{"play_start":"","playlist":[]},"authoredWith":"bloom"})");
  EXPECT_FALSE(reply.ok);
  // Other refusals in these tests are a single JSON string; a refused save gives an array of
  // texts, so the page must tell the two apart. An empty playlist raises no objection of its own
  // here.
  EXPECT_EQ(reply.json, R"(["play_start is not set — mark one item as the start item."])");
}

// The page keeps its own list of the commands; it must name exactly the backend's.
TEST_F(RouterTest, PageClientNamesEveryCommand) {
  // NARVI_SOURCE_DIR has to be defined by the build; the page's source is read from the source
  // tree at run time.
  std::ifstream file(fs::path(NARVI_SOURCE_DIR) / "page" / "shell" / "client.ts");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  // The quotes are part of the search, so a longer name that merely contains this one doesn't
  // count as a match.
  for (const CommandSpec& spec : table_)
    EXPECT_NE(text.str().find("'" + std::string(spec.name) + "'"), std::string::npos) << spec.name;
}

TEST(Bridge, MessagesAreReadOrRefusedWithAReason) {
  auto call = parse_bridge_message(R"({"id":3,"kind":"command","name":"scan_play_root","args":{"path":"/x"}})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->kind, BridgeCall::Kind::command);
  EXPECT_EQ(call->name, "scan_play_root");
  // The arguments come back already parsed, ready for the router.
  ASSERT_NE(call->args.find("path"), nullptr);

  // Each pair is a message and a part of its expected error. The three-byte text needs its
  // explicit length, since it starts with a zero byte and would otherwise end up empty. The run of
  // 100000 brackets must be refused as malformed and not exhaust the stack, and the last text is
  // one byte over the limit.
  const std::pair<std::string, std::string> refused[] = {
      {"", "malformed bridge message"},
      {"[1,2]", "not an object"},
      {R"({"kind":"command","name":"x"})", "args must be an object"},
      {R"({"kind":"command","name":"x","args":[]})", "args must be an object"},
      {R"({"kind":"shell","name":"x","args":{}})", "unknown kind"},
      {R"({"kind":"command","name":5,"args":{}})", "kind and name must be texts"},
      {R"({"kind":"command","name":"x","args":{})", "malformed bridge message"},
      {std::string(100000, '['), "malformed bridge message"},
      {std::string("\x00\xff\xfe", 3), "malformed bridge message"},
      {std::string(kMaxBridgeMessage + 1, ' '), "too large"},
  };
  for (const auto& [text, reason] : refused) {
    auto result = parse_bridge_message(text);
    // Cut to 40 characters because some of these texts are huge and would flood the failure
    // output.
    ASSERT_FALSE(result.ok()) << text.substr(0, 40);
    EXPECT_NE(result.error().find(reason), std::string::npos) << result.error();
  }
}

TEST(Bridge, RepliesAreTaggedJsonText) {
  // The first letter tells success (R) from error (E), and the rest is JSON. ok_reply takes text
  // that is JSON already, whereas error_reply takes plain text and quotes it.
  EXPECT_EQ(encode_reply(ok_reply("null")), "Rnull");
  EXPECT_EQ(encode_reply(error_reply("Command x not found")), R"(E"Command x not found")");
  // A hostile text stays inside its JSON string.
  EXPECT_EQ(encode_reply(error_reply("\"};alert(1);//\n")), R"(E"\"};alert(1);//\n")");
  // A byte that is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD, so a strange file name or
  // system message can still be sent.
  EXPECT_EQ(to_json_text(std::string("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
}

}  // namespace
}  // namespace narvi
