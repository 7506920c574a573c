/*
 * Sends command calls through the router and checks the one JSON reply each gets, working on real
 * files in a temporary folder. The RouterTest fixture builds the services, makes the command table
 * from them and gives it to a Router with a serial queue and a worker pool; its call() waits for
 * the reply, so a test reads as a plain sequence. Other tests use small tables of their own to
 * check order, threads and exceptions, compare the names with those in the page's source, or read
 * and write bridge messages. Queue and pool are stopped before the services go.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "commands/bridge.hpp"
#include "commands/commands.hpp"
#include "commands/host_services.hpp"
#include "commands/router.hpp"
#include "core/json5.hpp"
#include "core/sha256.hpp"
#include "play_root/file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/settings.hpp"
#include "playlist/unsaved_copies.hpp"
#include "tests/support/temp_dir.hpp"

namespace narvi {
namespace {

namespace fs = std::filesystem;

// Answers like a user would, and remembers that it was asked.
class ScriptedDialogs final : public play_root::FileDialogs {
 public:
  // Holding no value means the user cancelled.
  std::optional<std::string> answer;
  // Pickers run on a worker thread while the test thread reads this, hence the atomic.
  std::atomic<int> shown{0};
  // A plain field is enough: it is written before the reply is given, and the test reads it after
  // waiting for that reply.
  std::thread::id shown_on;

  Result<std::optional<std::string>> choose_folder(std::optional<std::string>,
                                                   std::optional<std::string>) override {
    ++shown;
    shown_on = std::this_thread::get_id();
    return answer;
  }
  Result<std::optional<std::string>> choose_file(std::optional<std::string>,
                                                 std::optional<std::string>) override {
    ++shown;
    shown_on = std::this_thread::get_id();
    return answer;
  }
};

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    // The settings go into the temporary folder, so a test neither sees nor changes those of the
    // user and starts with none.
    fs::create_directories(root_ / "config");
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    // Both are stopped while all members still exist, because queued work uses the services.
    serial_queue_.stop();
    workers_.stop();
  }

  // Calls through the router and waits for the one reply, checking it comes exactly once.
  Reply call(std::string_view name, std::string_view args_json) {
    // Arguments are parsed as JSON5, the parser the bridge tests below use for theirs too.
    auto args = json5::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    std::promise<Reply> promise;
    auto future = promise.get_future();
    // The counter is shared with the callback, so counting a further reply stays valid even after
    // this function has returned. Only the first reply touches the promise, which lives on this
    // stack and would throw if set twice.
    auto replies = std::make_shared<std::atomic<int>>(0);
    router_.handle(name, *args, [&promise, replies](Reply reply) {
      if (++*replies == 1) promise.set_value(std::move(reply));
    });
    Reply reply = future.get();
    EXPECT_EQ(*replies, 1);
    return reply;
  }

  // Serves both ways: to put a path into the arguments, and to build the expected text of an
  // error, which is returned as a JSON string.
  static std::string quoted(std::string_view text) { return to_json_text(std::string(text)); }

  narvi::test::TempDir temp_;
  fs::path root_;
  ScriptedDialogs dialogs_;
  play_root::PathResolver paths_{"org.narvi.Author"};
  play_root::MediaScope scope_;
  // Keeps the copies under `state` in the temporary folder; several tests look at the files there
  // directly.
  UnsavedCopies copies_{[this] { return Result<std::string>(temp_ / "state"); }};
  // Members are built in the order they are declared, so the services must stay above this line,
  // and the table, queue and pool above the router that is built from them.
  CommandServices services_{paths_, scope_, dialogs_, copies_};
  std::vector<CommandSpec> table_ = make_command_table(services_);
  SerialQueue serial_queue_;
  WorkerPool workers_;
  Router router_{table_, serial_queue_, workers_};
};

// The thread each command runs on. Keyed by the command type: a command without a case here does
// not compile. Only the pickers wait (on their dialogs), so only they leave the serial queue.
Runs expected_thread(Command command) {
  switch (command) {
    case Command::pick_play_root_folder:
    case Command::pick_relink_file: return Runs::worker;
    case Command::validate_play_root:
    case Command::scan_play_root:
    case Command::get_last_play_root:
    case Command::set_last_play_root:
    case Command::get_recent_play_roots:
    case Command::register_play_root_asset_scope:
    case Command::load_playlist_file:
    case Command::save_playlist_file:
    case Command::generate_video_thumbnail_macos:
    case Command::generate_video_thumbnail_windows:
    case Command::keep_unsaved_copy:
    case Command::read_unsaved_copy:
    case Command::discard_unsaved_copy: return Runs::serial;
  }
  // Reached only by a value that is none of the enumerators; the compiler wants a result for it.
  return Runs::serial;
}

TEST_F(RouterTest, TableHoldsOneRowPerCommandOnItsThread) {
  // Must stop the test on failure, since the loop indexes the table up to kCommandCount.
  ASSERT_EQ(table_.size(), static_cast<std::size_t>(kCommandCount));
  std::set<std::string_view> names;
  for (int i = 0; i < kCommandCount; ++i) {
    // Row i has to be the command with number i, so the order of the table follows the order of
    // the enumeration.
    const auto command = static_cast<Command>(i);
    EXPECT_EQ(table_[i].name, command_name(command)) << i;
    EXPECT_EQ(table_[i].runs, expected_thread(command)) << table_[i].name;
    names.insert(command_name(command));
  }
  // A set keeps one of each name, so a repeated name makes it smaller than the table.
  EXPECT_EQ(names.size(), table_.size()) << "two commands share a name";
}

// Names match exactly: a plural, other capitals, an empty name or a trailing space each miss.
TEST_F(RouterTest, UnknownNamesAreNotFound) {
  for (const char* name :
       {"scan_play_roots", "SCAN_PLAY_ROOT", "Scan_play_root", "", "scan_play_root "}) {
    Reply reply = call(name, "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, quoted(std::string("Command ") + name + " not found"));
  }
}

TEST_F(RouterTest, ArgumentErrors) {
  // The rows tell a missing key from a value of the wrong type. For `path`, null is a wrong type.
  // For the `digest` of keep_unsaved_copy, null is accepted, as the error then names `document`,
  // while leaving the key out is an error. An empty `playlist` object passes this reading, so the
  // complaint moves on to `authoredWith`.
  const struct {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"scan_play_root", "{}",
       "invalid args `path` for command `scan_play_root`: command scan_play_root missing required "
       "key path"},
      {"validate_play_root", R"({"path":5})",
       "invalid args `path` for command `validate_play_root`: invalid type: integer `5`, expected "
       "a string"},
      {"validate_play_root", R"({"path":null})",
       "invalid args `path` for command `validate_play_root`: invalid type: null, expected a "
       "string"},
      {"set_last_play_root", R"({"path":["a"]})",
       "invalid args `path` for command `set_last_play_root`: invalid type: sequence, expected a "
       "string"},
      // The first argument in reading order is reported, even when later ones are missing too.
      {"save_playlist_file", "{}",
       "invalid args `playRoot` for command `save_playlist_file`: command save_playlist_file "
       "missing required key "
       "playRoot"},
      {"save_playlist_file", R"({"playRoot":"/x"})",
       "invalid args `playlist` for command `save_playlist_file`: command save_playlist_file "
       "missing required key "
       "playlist"},
      {"save_playlist_file",
       R"({"playRoot":"/x","playlist":{"playlist":[{"type":"video","file":"a"}]},"authoredWith":"bloom"})",
       "invalid args `playlist` for command `save_playlist_file`: missing field `id`"},
      {"save_playlist_file", R"({"playRoot":"/x","playlist":{}})",
       "invalid args `authoredWith` for command `save_playlist_file`: command save_playlist_file "
       "missing required "
       "key authoredWith"},
      {"load_playlist_file", R"({"path":"/x"})",
       "invalid args `playRoot` for command `load_playlist_file`: command load_playlist_file "
       "missing required key "
       "playRoot"},
      {"pick_relink_file", R"({"playRoot":"/x"})",
       "invalid args `subfolder` for command `pick_relink_file`: command pick_relink_file missing "
       "required key "
       "subfolder"},
      {"generate_video_thumbnail_macos", R"({"filePath":false})",
       "invalid args `filePath` for command `generate_video_thumbnail_macos`: invalid type: "
       "boolean `false`, "
       "expected a string"},
      {"generate_video_thumbnail_windows", "{}",
       "invalid args `filePath` for command `generate_video_thumbnail_windows`: command "
       "generate_video_thumbnail_windows missing required key filePath"},
      {"load_playlist_file", R"({"playRoot":"/x","withDigest":"yes"})",
       "invalid args `withDigest` for command `load_playlist_file`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"save_playlist_file",
       R"({"playRoot":"/x","playlist":{},"authoredWith":"bloom","expectedDigest":5})",
       "invalid args `expectedDigest` for command `save_playlist_file`: invalid type: integer "
       "`5`, expected a string or null"},
      {"keep_unsaved_copy", R"({"playRoot":"/x","document":"{}"})",
       "invalid args `digest` for command `keep_unsaved_copy`: command keep_unsaved_copy missing "
       "required key digest"},
      {"keep_unsaved_copy", R"({"playRoot":"/x","digest":null,"document":{}})",
       "invalid args `document` for command `keep_unsaved_copy`: invalid type: map, expected a "
       "string"},
      {"read_unsaved_copy", "{}",
       "invalid args `playRoot` for command `read_unsaved_copy`: command read_unsaved_copy "
       "missing required key playRoot"},
      {"discard_unsaved_copy", R"({"playRoot":1})",
       "invalid args `playRoot` for command `discard_unsaved_copy`: invalid type: integer `1`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    Reply reply = call(c.name, c.args);
    EXPECT_FALSE(reply.ok) << c.name << " " << c.args;
    EXPECT_EQ(reply.json, quoted(c.error)) << c.name << " " << c.args;
  }
  EXPECT_EQ(dialogs_.shown, 0) << "a picker must not open before its arguments are read";
}

TEST_F(RouterTest, ExtraKeysAreIgnoredAndResultsAreCompact) {
  fs::create_directories(root_ / "show" / "videos");
  fs::create_directories(root_ / "show" / "images");
  std::ofstream(root_ / "show" / "videos" / "a.mp4") << "v";
  std::ofstream(root_ / "show" / "images" / "b.png") << "i";
  std::string path = (root_ / "show").string();

  // `playRoot` is a number here, which other commands would refuse; this one does not read the
  // key, so its type does not matter.
  Reply scan = call("scan_play_root",
                    R"({"path":)" + quoted(path) + R"(,"playRoot":7,"extra":{"deep":[1]}})");
  ASSERT_TRUE(scan.ok);
  // Comparing the whole text also fixes the order of the keys and the absence of spaces.
  EXPECT_EQ(
      scan.json,
      R"({"videos":[{"name":"a.mp4","relative_path":"videos/a.mp4"}],"images":[{"name":"b.png","relative_path":"images/b.png"}]})");

  Reply valid = call("validate_play_root", R"({"path":)" + quoted(path) + "}");
  ASSERT_TRUE(valid.ok);
  EXPECT_EQ(valid.json, R"({"valid":true,"error":null,"video_count":1,"image_count":1})");
}

// An empty path, a file that does not exist and an extra key all succeed with null, so a caller
// must take null as "no thumbnail" and not wait for an error.
TEST_F(RouterTest, ThumbnailCommandsAnswerNullForAnyText) {
  for (const char* name : {"generate_video_thumbnail_macos", "generate_video_thumbnail_windows"})
    for (const char* args : {R"({"filePath":""})", R"({"filePath":"/no/such/file.mp4"})",
                             R"({"filePath":"x","y":1})"}) {
      Reply reply = call(name, args);
      EXPECT_TRUE(reply.ok) << name << args;
      EXPECT_EQ(reply.json, "null");
    }
}

TEST_F(RouterTest, SettingsCommandsStartEmptyAndRemember) {
  EXPECT_EQ(call("get_last_play_root", "{}").json, "null");
  EXPECT_EQ(call("get_recent_play_roots", "{}").json, "[]");
  EXPECT_EQ(call("set_last_play_root", R"({"path":"/data/show"})").json, "null");
  EXPECT_EQ(call("set_last_play_root", R"({"path":"/data/demo"})").json, "null");
  EXPECT_EQ(call("get_last_play_root", "{}").json, R"("/data/demo")");
  // The latest play root comes first in the list.
  EXPECT_EQ(call("get_recent_play_roots", "{}").json, R"(["/data/demo","/data/show"])");
}

TEST_F(RouterTest, PickersRunOnAWorkerAndReplyLater) {
  dialogs_.answer = "/data/show";
  Reply picked = call("pick_play_root_folder", "{}");
  EXPECT_TRUE(picked.ok);
  EXPECT_EQ(picked.json, R"("/data/show")");
  // This shows only that the dialog left the test's thread; that it belongs on a worker is checked
  // by the table test above.
  EXPECT_NE(dialogs_.shown_on, std::this_thread::get_id());

  dialogs_.answer = std::nullopt;
  Reply cancelled = call("pick_play_root_folder", "{}");
  EXPECT_TRUE(cancelled.ok);
  // Cancelling is a successful reply holding null, not an error.
  EXPECT_EQ(cancelled.json, "null");
}

// 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, and
// -9223372036854775808 is the lowest 64-bit integer. Both must pass through the load as integers.
TEST_F(RouterTest, PlaylistIntegersBeyondDoublePrecisionSurviveALoad) {
  fs::create_directories(root_ / "show");
  std::ofstream(root_ / "show" / "playlist.nvl")
      << R"({play_start: 'a', playlist: [{type: 'image', id: 'a', file: 'images/a.png', timeout: 9007199254740993,
             serial_triggers: [{receive: -9223372036854775808, jump_to: 'a'}]}]})";
  Reply loaded =
      call("load_playlist_file", R"({"playRoot":)" + quoted((root_ / "show").string()) + "}");
  // The load succeeds although images/a.png was never created: a missing media file does not stop
  // a playlist from being read.
  ASSERT_TRUE(loaded.ok) << loaded.json;
  EXPECT_NE(loaded.json.find(R"("timeout":9007199254740993)"), std::string::npos) << loaded.json;
  EXPECT_NE(loaded.json.find(R"("receive":-9223372036854775808)"), std::string::npos)
      << loaded.json;
}

// Argument errors are a single JSON string, but objections to the playlist itself are an array,
// even when there is just one. A caller has to handle both shapes.
TEST_F(RouterTest, SaveObjectionsComeBackAsAList) {
  fs::create_directories(root_ / "show");
  Reply reply = call("save_playlist_file",
                     R"({"playRoot":)" + quoted((root_ / "show").string()) +
                         R"(,"playlist":{"play_start":"","playlist":[]},"authoredWith":"bloom"})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, R"(["play_start is not set — mark one item as the start item."])");
}

// The editor's save: the digest of what it loaded goes with the save, and the file is written only
// while it still holds those bytes. Callers that send no digest save as they always did.
TEST_F(RouterTest, ASaveWithTheLoadedDigestRefusesAnotherProgramsChange) {
  const fs::path show = root_ / "show";
  fs::create_directories(show / "images");
  std::ofstream(show / "images" / "a.png") << "i";
  const std::string original =
      "{play_start: 'a', playlist: [{type: 'image', id: 'a', file: "
      "'images/a.png', timeout: 9007199254740993}]}";
  std::ofstream(show / "playlist.nvl") << original;
  // Left without its closing brace on purpose: each call below adds the keys it needs and then
  // closes the object.
  const std::string at = R"({"playRoot":)" + quoted(show.string());

  // The plain load answers the document alone, as before; with the digest it is wrapped.
  const Reply plain_load = call("load_playlist_file", at + "}");
  ASSERT_TRUE(plain_load.ok) << plain_load.json;
  // The digest covers the bytes of the file as they stand on disk, not the document built from
  // them. The document inside the wrapper is the same text the plain load gives.
  EXPECT_EQ(
      call("load_playlist_file", at + R"(,"withDigest":true})").json,
      R"({"playlist":)" + plain_load.json + R"(,"digest":)" + quoted(sha256_hex(original)) + "}");
  EXPECT_EQ(call("load_playlist_file", at + R"(,"withDigest":false})").json, plain_load.json);

  const std::string document =
      R"(,"playlist":{"play_start":"a","playlist":[{"type":"image","id":"a","file":"images/a.png"}]},"authoredWith":"bloom")";
  // `expected` is pasted in as raw JSON, so a digest has to be passed quoted while null goes in
  // bare.
  const auto save = [&](const std::string& expected) {
    return call("save_playlist_file", at + document + R"(,"expectedDigest":)" + expected + "}");
  };
  const auto on_disk = [&] {
    std::ifstream in(show / "playlist.nvl", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Another program changes one byte: the save says so, with what the file holds now.
  std::string changed = original;
  // Index 14 is the letter inside 'a' after play_start. The length stays the same, so only
  // comparing the content can reveal the change.
  changed[14] = 'b';
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // save looks at them.
  std::ofstream(show / "playlist.nvl") << changed;
  const Reply refused = save(quoted(sha256_hex(original)));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"({"changedOnDisk":true,"digest":)" + quoted(sha256_hex(changed)) + "}");
  // The refused save left the other program's bytes alone.
  EXPECT_EQ(on_disk(), changed);

  // Overwriting names what was found; the answer is the digest of what was written.
  const Reply overwritten = save(quoted(sha256_hex(changed)));
  ASSERT_TRUE(overwritten.ok) << overwritten.json;
  // The caller can send this digest as the expected one with its next save.
  EXPECT_EQ(overwritten.json, R"({"digest":)" + quoted(sha256_hex(on_disk())) + "}");
  EXPECT_NE(on_disk(), changed);

  // A file removed meanwhile is a change too; one that was never there is what null expects.
  fs::remove(show / "playlist.nvl");
  // A null digest in the answer means there is no file now.
  EXPECT_EQ(save(quoted(sha256_hex(changed))).json, R"({"changedOnDisk":true,"digest":null})");
  // The file is still missing here, so expecting null matches and the save creates it.
  EXPECT_TRUE(save("null").ok);

  // Without a digest nothing is compared, and the answer is the old one.
  std::ofstream(show / "playlist.nvl") << changed;
  // The file holds the changed text again, and a save that names no digest overwrites it without
  // complaint.
  const Reply plain = call("save_playlist_file", at + document + "}");
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.json, "null");
}

TEST_F(RouterTest, UnsavedCopiesAreKeptReadAndDiscardedExactly) {
  const fs::path show = root_ / "show";
  fs::create_directories(show);
  std::ofstream(show / "playlist.nvl") << "{play_start: '', playlist: []}";
  // Taken from the same text that was just written, as a load with its digest would report it.
  const std::string loaded_digest = sha256_hex("{play_start: '', playlist: []}");
  const std::string at = R"({"playRoot":)" + quoted(show.string());
  // Chosen to show any rewriting: an unknown key, a number written 1e3, letters outside ASCII and
  // the largest 64-bit integer. Parsing and printing the document again could alter or drop some
  // of these.
  const std::string document =
      R"({"play_start":"ä","media_path":".","x-future":[1e3,{"y":null}],"playlist":[{"type":"image","id":"ä","file":"images/a.png","timeout":9223372036854775807,"serial_triggers":[],"time_triggers":[]}]})";

  // Having no copy is an ordinary answer of null, not an error.
  EXPECT_EQ(call("read_unsaved_copy", at + "}").json, "null");
  // The document is sent as a JSON string, yet the read below returns it as plain JSON inside the
  // reply.
  const Reply kept = call("keep_unsaved_copy", at + R"(,"digest":)" + quoted(loaded_digest) +
                                                   R"(,"document":)" + quoted(document) + "}");
  ASSERT_TRUE(kept.ok) << kept.json;
  const Reply read = call("read_unsaved_copy", at + "}");
  ASSERT_TRUE(read.ok) << read.json;
  const std::string prefix = R"({"time":)";
  ASSERT_EQ(read.json.substr(0, prefix.size()), prefix);
  // The time differs from run to run, so the comparison starts at the first comma, just after its
  // value.
  const std::string rest = read.json.substr(read.json.find(','));
  EXPECT_EQ(rest, R"(,"digest":)" + quoted(loaded_digest) +
                      R"(,"changedOnDisk":false,"document":)" + document +
                      R"(,"fileRemoved":false,"otherFolder":false})");

  // The file on disk changes after the editing began: the copy says so.
  std::ofstream(show / "playlist.nvl") << "{play_start: 'x', playlist: []}";
  EXPECT_NE(call("read_unsaved_copy", at + "}").json.find(R"("changedOnDisk":true)"),
            std::string::npos);
  // Removed, it is said to be so.
  fs::remove(show / "playlist.nvl");
  EXPECT_NE(call("read_unsaved_copy", at + "}").json.find(R"("fileRemoved":true)"),
            std::string::npos);

  EXPECT_TRUE(call("discard_unsaved_copy", at + "}").ok);
  EXPECT_EQ(call("read_unsaved_copy", at + "}").json, "null");
  // Asks the store itself as well, since the null reply alone would not show what it still
  // believes it holds.
  EXPECT_FALSE(copies_.holds_any());

  // A copy that cannot be read is told about, once.
  const std::string file = (fs::path(temp_ / "state") / "unsaved" / "").string() +
                           UnsavedCopies::name_prefix_for(show.string()) + ".copy";
  // The file is named with the prefix that belongs to this play root, which is what lets the read
  // find it. After the error is reported, the next read answers null.
  std::ofstream(file) << "not a copy";
  const Reply unreadable = call("read_unsaved_copy", at + "}");
  EXPECT_FALSE(unreadable.ok);
  EXPECT_NE(unreadable.json.find("could not be read"), std::string::npos) << unreadable.json;
  EXPECT_EQ(call("read_unsaved_copy", at + "}").json, "null");
}

// A save that also removes the window's copy of unsaved changes does both in one call, so that no
// crash between them leaves a copy older than the saved file; other windows' copies stay.
TEST_F(RouterTest, ASaveRemovesThisWindowsCopyInTheSameCall) {
  const fs::path show = root_ / "show";
  fs::create_directories(show / "images");
  std::ofstream(show / "images" / "a.png") << "i";
  std::ofstream(show / "playlist.nvl") << "{play_start: '', playlist: []}";
  const std::string at = R"({"playRoot":)" + quoted(show.string());
  const std::string document =
      R"({"play_start":"a","media_path":".","playlist":[{"type":"image","id":"a","file":"images/a.png","serial_triggers":[],"time_triggers":[]}]})";
  // The same document goes quoted into the keep and unquoted into the save. The null digest says
  // that editing began without a file.
  const std::string keep = at + R"(,"digest":null,"document":)" + quoted(document) + "}";
  // Also left open, so that each call can add its digest and the discard flag.
  const std::string save = at + R"(,"playlist":)" + document + R"(,"authoredWith":"bloom")";
  // A second store on the same folder plays another window: it keeps its own copy for the same
  // play root.
  UnsavedCopies other_window([this] { return Result<std::string>(temp_ / "state"); });
  ASSERT_TRUE(other_window.keep(show.string(), std::nullopt, document).ok());
  // Counts files by their extension, each match adding 1.
  const auto copies_on_disk = [&] {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(temp_ / "state") / "unsaved"))
      n += entry.path().extension() == ".copy";
    return n;
  };

  ASSERT_TRUE(call("keep_unsaved_copy", keep).ok);
  ASSERT_EQ(copies_on_disk(), 2u);
  const std::string digest = sha256_hex("{play_start: '', playlist: []}");
  // A refused save removes nothing.
  const Reply refused =
      call("save_playlist_file", save + R"(,"expectedDigest":null,"discardUnsavedCopy":true})");
  // Null expects that no file exists, but SetUp's successor lines above wrote one, so the save is
  // refused. The copy must then stay, because the changes in it are not saved anywhere else.
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(copies_on_disk(), 2u);
  const Reply saved = call("save_playlist_file", save + R"(,"expectedDigest":)" + quoted(digest) +
                                                     R"(,"discardUnsavedCopy":true})");
  ASSERT_TRUE(saved.ok) << saved.json;
  // The extra key appears only when a removal failed.
  EXPECT_EQ(saved.json.find("copyNotRemoved"), std::string::npos) << saved.json;
  // The one left belongs to the other window.
  EXPECT_EQ(copies_on_disk(), 1u);
  EXPECT_FALSE(copies_.holds_any());

  // A removal that fails is told beside the save's own answer.
  ASSERT_TRUE(call("keep_unsaved_copy", keep).ok);
  // The store refuses to work in a folder that other users may write to, so this makes the removal
  // fail while the save, which goes elsewhere, succeeds.
  fs::permissions(fs::path(temp_ / "state") / "unsaved", fs::perms::all);
  const std::string told = quoted((fs::path(temp_ / "state") / "unsaved").string() +
                                  " may be changed by other users (its permissions are 0777)");
  const Reply plain = call("save_playlist_file", save + R"(,"discardUnsavedCopy":true})");
  ASSERT_TRUE(plain.ok) << plain.json;
  // Without an expected digest the answer would be null; the notice turns it into an object. The
  // save still counts as done.
  EXPECT_EQ(plain.json, R"({"copyNotRemoved":)" + told + "}");
  // Returns the digest of the file here, not its text.
  const auto on_disk = [&] {
    std::ifstream in(show / "playlist.nvl", std::ios::binary);
    return sha256_hex(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  const Reply checked =
      call("save_playlist_file",
           save + R"(,"expectedDigest":)" + quoted(on_disk()) + R"(,"discardUnsavedCopy":true})");
  ASSERT_TRUE(checked.ok) << checked.json;
  // The file is read again after the save, so the digest must be that of the bytes just written.
  EXPECT_EQ(checked.json,
            R"({"digest":)" + quoted(on_disk()) + R"(,"copyNotRemoved":)" + told + "}");
  // Back to owner-only access, which the store accepts again.
  fs::permissions(fs::path(temp_ / "state") / "unsaved", fs::perms::owner_all);
  const Reply without = call("save_playlist_file", save + R"(,"discardUnsavedCopy":false})");
  EXPECT_EQ(without.json, "null");
  // This window's copy is still there from the failed removals, and with the flag false the save
  // leaves it alone beside the other window's.
  EXPECT_EQ(copies_on_disk(), 2u);
  EXPECT_EQ(call("save_playlist_file", save + R"(,"discardUnsavedCopy":1})").json,
            quoted("invalid args `discardUnsavedCopy` for command `save_playlist_file`: invalid "
                   "type: integer `1`, expected a boolean"));
}

// The names listed in the page's client module under `export const LIST = [ ... ] as const`.
std::vector<std::string> page_names(std::string_view list) {
  // Reads the page's source from the source tree, so the check needs no built page.
  std::ifstream file(fs::path(NARVI_SOURCE_DIR) / "page" / "bridge" / "client.ts");
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string text = buffer.str();
  // This has to match the source letter for letter. If the declaration is written differently, the
  // list comes back empty and the calling test says so.
  const std::string opening = "export const " + std::string(list) + " = [";
  const std::size_t start = text.find(opening);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find("] as const;", start);
  if (end == std::string::npos) return {};
  std::vector<std::string> names;
  // Collects the text between each pair of single quotes, going on after the closing one: 'a', 'b'
  // gives a and b.
  for (std::size_t at = start + opening.size(); at < end;) {
    const std::size_t open = text.find('\'', at);
    // A quote at or beyond the end of the list belongs to later code.
    if (open == std::string::npos || open >= end) break;
    const std::size_t close = text.find('\'', open + 1);
    names.push_back(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return names;
}

template <class Spec>
std::vector<std::string> sorted_names(const std::vector<Spec>& table) {
  // A template, because the rows for commands and for host services are different types that both
  // have a `name`.
  std::vector<std::string> names;
  for (const Spec& spec : table) names.emplace_back(spec.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Not a real window: only the names of the services are read.
class NoWindow final : public HostWindow {
 public:
  bool exists() const override { return false; }
  void set_title(const std::string&) override {}
  void close_later() override {}
  void destroy_later() override {}
  void listen_for_close(bool) override {}
  void show_message(const MessageRequest&, std::function<void(std::string)>) override {}
};

// The page and the backend each keep one list of commands and one of host services; a name on
// either side alone fails here.
TEST_F(RouterTest, PageAndBackendNameTheSameCommandsAndHostServices) {
  std::vector<std::string> page_commands = page_names("commandNames");
  std::vector<std::string> page_hosts = page_names("hostServiceNames");
  // An empty list means the declaration was not found; stopping here says that more clearly than a
  // long difference between lists.
  ASSERT_FALSE(page_commands.empty()) << "no commandNames list in page/bridge/client.ts";
  ASSERT_FALSE(page_hosts.empty()) << "no hostServiceNames list in page/bridge/client.ts";
  // Both sides are sorted, so the order may differ between page and backend; only the names count.
  std::sort(page_commands.begin(), page_commands.end());
  std::sort(page_hosts.begin(), page_hosts.end());
  EXPECT_EQ(page_commands, sorted_names(table_));
  NoWindow window;
  // The version passed in plays no part, as only the names are compared.
  EXPECT_EQ(page_hosts, sorted_names(make_host_service_table(window, "0")));
}

// A call's kind alone decides who answers it: a command's name sent as a host call, or a host
// service's as a command, is not found.
TEST_F(RouterTest, BridgeCallsGoToTheCommandsOrTheHostServicesByTheirKind) {
  NoWindow window;
  const std::vector<HostServiceSpec> hosts = make_host_service_table(window, "1.2.3");
  struct Case {
    BridgeCall::Kind kind;
    std::string name;
    Reply expected;
  };
  // The first two rows reach their answerer; the last two swap the kinds, and each error says
  // which table was searched.
  const Case cases[] = {
      {BridgeCall::Kind::command, "get_recent_play_roots", ok_reply("[]")},
      {BridgeCall::Kind::host, "app_version", ok_reply(R"("1.2.3")")},
      {BridgeCall::Kind::host, "get_recent_play_roots",
       error_reply("Host service get_recent_play_roots not found")},
      {BridgeCall::Kind::command, "app_version", error_reply("Command app_version not found")},
  };
  for (const Case& c : cases) {
    BridgeCall call;
    call.kind = c.kind;
    call.name = c.name;
    call.args = *json5::parse("{}");
    std::promise<Reply> promise;
    // Capturing the promise by reference is sound because the loop waits for the reply before the
    // promise goes out of scope.
    dispatch_bridge_call(router_, hosts, call,
                         [&promise](Reply reply) { promise.set_value(reply); });
    const Reply reply = promise.get_future().get();
    EXPECT_EQ(reply.ok, c.expected.ok) << c.name;
    EXPECT_EQ(reply.json, c.expected.json) << c.name;
  }
}

// Calls `count` commands at once and collects their replies in the order they arrive.
std::vector<std::string> call_many(const Router& router, const std::vector<std::string>& names) {
  // Replies may arrive on other threads, so the list is guarded by this mutex.
  std::mutex mutex;
  std::vector<std::string> arrived;
  std::promise<void> all;
  const json::Value args = *json5::parse("{}");
  for (const std::string& name : names)
    router.handle(name, args, [&, total = names.size()](Reply reply) {
      const std::lock_guard lock(mutex);
      arrived.push_back(reply.json);
      // The size equals the total exactly once, at the last reply, so the promise is set a single
      // time.
      if (arrived.size() == total) all.set_value();
    });
  // A lost reply fails the test after 30 seconds instead of blocking it for good.
  EXPECT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const std::lock_guard lock(mutex);
  return arrived;
}

// Serial commands leave the caller's thread at once, run one at a time, and reply in call order,
// argument errors included; a failure no command reports itself still gets one error reply.
TEST(RouterQueue, SerialCommandsRunOneAtATimeOffTheCallersThreadInCallOrder) {
  // `running` counts the commands at work at this moment and `most` the highest count seen. Two at
  // once would raise it to 2.
  std::atomic<int> running{0}, most{0};
  std::atomic<bool> on_caller{false};
  const std::thread::id caller = std::this_thread::get_id();
  // A command has two stages: the outer function reads the arguments and returns the work, and the
  // inner one does it. The answer is copied into both, since they outlive this call.
  auto slow = [&](std::string answer) -> Prepare {
    return [&, answer](const json::Value&) -> Result<Work> {
      return Work([&, answer] {
        const int now = ++running;
        most = std::max(most.load(), now);
        if (std::this_thread::get_id() == caller) on_caller = true;
        // Keeps each command busy long enough for an overlap to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        return ok_reply(answer);
      });
    };
  };
  // Besides the two slow commands, the rows cover a refused argument and exceptions thrown while
  // working, while reading arguments, and of a type not derived from std::exception.
  const CommandSpec table[] = {
      {"a", Runs::serial, slow("1")},
      {"b", Runs::serial, slow("2")},
      {"needs_args", Runs::serial,
       [](const json::Value& args) -> Result<Work> {
         auto text = read_text_arg(args, "needs_args", "path");
         if (!text) return fail(std::move(text).error());
         return Work([] { return ok_reply("null"); });
       }},
      {"throws_at_work", Runs::serial,
       [](const json::Value&) -> Result<Work> {
         return Work([]() -> Reply { throw std::runtime_error("disk on fire"); });
       }},
      {"throws_at_reading", Runs::serial,
       [](const json::Value&) -> Result<Work> { throw std::out_of_range("bad index"); }},
      {"throws_anything", Runs::worker,
       [](const json::Value&) -> Result<Work> { return Work([]() -> Reply { throw 42; }); }},
  };
  SerialQueue queue;
  WorkerPool workers;
  const Router router(table, queue, workers);
  std::vector<std::string> names, expected;
  // Twenty calls alternate between the slow commands, with one failing call put in after numbers
  // 7, 11 and 15, making 23 in all. An error that skipped the queue would show up too early in the
  // replies.
  for (int i = 0; i < 20; ++i) {
    names.push_back(i % 2 == 0 ? "a" : "b");
    expected.push_back(i % 2 == 0 ? "1" : "2");
    if (i == 7) {
      names.push_back("needs_args");
      expected.push_back(
          to_json_text("invalid args `path` for command `needs_args`: command needs_args missing "
                       "required key path"));
    }
    if (i == 11) {
      names.push_back("throws_at_work");
      expected.push_back(to_json_text("Command throws_at_work failed unexpectedly: disk on fire"));
    }
    if (i == 15) {
      names.push_back("throws_at_reading");
      expected.push_back(to_json_text("Command throws_at_reading failed unexpectedly: bad index"));
    }
  }
  EXPECT_EQ(call_many(router, names), expected);
  // Exactly 1 also proves that the slow commands ran at all.
  EXPECT_EQ(most, 1);
  EXPECT_FALSE(on_caller);
  // Sent on its own because worker commands have no promised order. An int carries no message, so
  // the reply says "unknown error".
  EXPECT_EQ(call_many(router, {"throws_anything"}),
            std::vector<std::string>{
                to_json_text("Command throws_anything failed unexpectedly: unknown error")});
  queue.stop();
  workers.stop();
}

// Stopping the queue waits for the command in progress and those already asked for.
TEST(RouterQueue, StoppingFinishesWhatWasAskedFor) {
  std::atomic<int> finished{0};
  SerialQueue queue;
  // Three jobs of 50 ms each are posted faster than they can run, so some are normally still
  // waiting when stop is called.
  for (int i = 0; i < 3; ++i)
    queue.post([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++finished;
    });
  queue.stop();
  EXPECT_EQ(finished, 3);
  // After the stop, post returns false and drops the job, so the count stays at 3.
  EXPECT_FALSE(queue.post([&] { ++finished; }));
  EXPECT_EQ(finished, 3);
}

TEST(Bridge, MessagesAreReadOrRefusedWithAReason) {
  auto call = parse_bridge_message(
      R"({"id":3,"kind":"command","name":"scan_play_root","args":{"path":"/x"}})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->kind, BridgeCall::Kind::command);
  EXPECT_EQ(call->name, "scan_play_root");
  // The arguments come as an object that can be searched, not as text.
  ASSERT_NE(call->args.find("path"), nullptr);

  // Each text is paired with words its error must contain. The 100000 open brackets must end in an
  // error instead of exhausting the stack. The text starting with a zero byte needs its length
  // given, or it would end there. The last is one byte over the limit and is refused for its size.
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
    // Shows only the first 40 characters, since some of these texts are very long.
    ASSERT_FALSE(result.ok()) << text.substr(0, 40);
    EXPECT_NE(result.error().find(reason), std::string::npos) << result.error();
  }
}

// The first letter tells the page the outcome, R for a result and E for an error, and the rest is
// JSON.
TEST(Bridge, RepliesAreTaggedJsonText) {
  EXPECT_EQ(encode_reply(ok_reply("null")), "Rnull");
  EXPECT_EQ(encode_reply(error_reply("Command x not found")), R"(E"Command x not found")");
  // A hostile text stays inside its JSON string.
  EXPECT_EQ(encode_reply(error_reply("\"};alert(1);//\n")), R"(E"\"};alert(1);//\n")");
  // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, whose three bytes are EF BF BD,
  // so the reply stays valid text.
  EXPECT_EQ(to_json_text(std::string("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
}

}  // namespace
}  // namespace narvi
