// Kills a process in the middle of saving (or of keeping a copy of unsaved changes), again and
// again, and checks that the file on disk is always whole: exactly the old text or the new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crash_docs.hpp"
#include "playlist/save.hpp"
#include "playlist/unsaved_copies.hpp"
#include "test_support.hpp"

extern char** environ;

namespace narvi {
namespace {

std::string stamped_text(char variant) {
  PlaylistFile doc = test::crash_document(variant);
  doc.authored_with = "bloom";
  return write_file_text(doc);
}

// Starts a helper with its arguments; wait_for gives its exit status, or -1 for a signal.
pid_t start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;  // its line saying that it has begun is not wanted here
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}
int wait_for(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a helper with its arguments and waits for its line saying that the work has begun: its
// process id, or -1.
pid_t start_working(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addclose(&actions, ready[0]);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  char line[16];
  const ssize_t got = spawned == 0 ? ::read(ready[0], line, sizeof line) : -1;
  ::close(ready[0]);
  if (spawned != 0) return -1;
  if (got <= 0) {
    wait_for(pid);
    return -1;
  }
  return pid;
}

// How long `rounds` saves (or keeps) of the helper take in this build, whose sanitizers may make
// it many times slower than a plain one: the kills are spread over a few of them. Timed in a
// scratch folder of its own, from the helper's line saying that the work has begun.
std::chrono::microseconds time_of_rounds(const std::string& helper, int rounds) {
  const test::TempDir scratch;
  test::write_file(scratch / "videos/a.mp4", "a");
  const pid_t pid = start_working({helper, scratch.path(), std::to_string(rounds)});
  const auto began = std::chrono::steady_clock::now();
  if (pid <= 0 || wait_for(pid) != 0) return std::chrono::milliseconds(20) * rounds;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               began);
}
std::chrono::microseconds time_of_one_round(const std::string& helper) {
  constexpr int rounds = 4;
  return time_of_rounds(helper, rounds) / rounds;
}

// Starts `helper` with `argument`, waits for its line saying that the work has begun, lets it run
// for `delay` and kills it.
void kill_midway(const std::string& helper, const std::string& argument,
                 std::chrono::microseconds delay) {
  const pid_t pid = start_working({helper, argument});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(delay);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the helper stopped by itself, status " << status;
}

constexpr int min_kills = 60, max_kills = 300, wanted_during_write = 5;

TEST(SaveCrash, KilledSaveLeavesTheOldOrTheNewFile) {
  test::TempDir dir;
  test::write_file(dir / "videos/a.mp4", "a");
  ASSERT_TRUE(save_playlist_file(dir.path(), test::crash_document('a'), "bloom").ok());
  const std::string texts[2] = {stamped_text('a'), stamped_text('b')};

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> delay_us(
      0, 2 * time_of_one_round(NARVI_SAVE_LOOP_PATH).count());
  // Only a kill in the middle of a write (one that leaves a temporary behind) tests anything, so
  // the kills go on until enough of them have landed there; on a quiet machine about a third do.
  int with_temporary = 0, kills = 0;
  while (kills < min_kills || (with_temporary < wanted_during_write && kills < max_kills)) {
    ASSERT_NO_FATAL_FAILURE(
        kill_midway(NARVI_SAVE_LOOP_PATH, dir.path(), std::chrono::microseconds(delay_us(random))));
    ++kills;

    const std::string on_disk = test::read_file(dir / "playlist.nvl");
    ASSERT_TRUE(on_disk == texts[0] || on_disk == texts[1])
        << "torn file of " << on_disk.size() << " bytes after kill " << kills << " (seed " << seed
        << ")";
    if (dir.entries().size() > 2) ++with_temporary;
  }
  std::cout << kills << " kills, " << with_temporary << " of them during a write (seed " << seed
            << ")\n";
  EXPECT_GE(with_temporary, wanted_during_write) << "too few kills landed during a write";
  // A temporary file left by a kill is removed by the next save.
  ASSERT_TRUE(save_playlist_file(dir.path(), test::crash_document('b'), "bloom").ok());
  EXPECT_TRUE(test::read_file(dir / "playlist.nvl") == texts[1]);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"playlist.nvl", "videos"}));
}

TEST(SaveCrash, KilledKeepLeavesAWholeCopyOrNone) {
  test::TempDir dir;
  const std::string documents[2] = {write_compact(test::crash_document('a')),
                                    write_compact(test::crash_document('b'))};
  UnsavedCopies copies([&] { return Result<std::string>(dir.path()); });
  const std::string folder = dir / "unsaved";

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // A process checks the document before its first copy, which takes longer than a copy: the
  // kills fall between half that first copy's time and the end of its fifth copy.
  std::uniform_int_distribution<std::int64_t> delay_us(
      time_of_rounds(NARVI_KEEP_LOOP_PATH, 1).count() / 2,
      time_of_rounds(NARVI_KEEP_LOOP_PATH, 5).count());
  int absent = 0, with_temporary = 0;
  const auto entries = [&] {
    return std::filesystem::exists(folder) ? test::TempDir::entries_of(folder).size() : 0;
  };
  for (int round = 0;
       round < min_kills || (with_temporary < wanted_during_write && round < max_kills); ++round) {
    ASSERT_NO_FATAL_FAILURE(
        kill_midway(NARVI_KEEP_LOOP_PATH, dir.path(), std::chrono::microseconds(delay_us(random))));
    if (entries() > 1) ++with_temporary;
    const Result<std::optional<UnsavedCopy>> copy = copies.read(test::kCrashPlayRoot);
    // Never a copy that cannot be read: that would be moved aside and lost to the user.
    ASSERT_TRUE(copy.ok()) << copy.error() << " after kill " << round << " (seed " << seed << ")";
    // A temporary file left by the killed window is removed when its play-root is opened.
    EXPECT_LE(entries(), 1u) << "after kill " << round;
    if (!copy->has_value()) {
      ++absent;  // killed before the first copy was complete
      continue;
    }
    ASSERT_TRUE((*copy)->document == documents[0] || (*copy)->document == documents[1])
        << "a copy of " << (*copy)->document.size() << " bytes after kill " << round;
    // Taken over by this window by reading it, and put away as its Discard would.
    ASSERT_TRUE(copies.discard(test::kCrashPlayRoot).ok());
  }
  std::cout << absent << " kills before the first copy, " << with_temporary
            << " during a write (seed " << seed << ")\n";
  EXPECT_GE(with_temporary, wanted_during_write) << "too few kills landed during a write";
}

// Two processes saving into one play-root, or keeping copies in one state folder, each sweeping
// away the temporaries it takes for stale: none may take the other's unfinished one.
TEST(SaveCrash, TwoProcessesSavingAtOnceBothSucceed) {
  test::TempDir dir;
  test::write_file(dir / "videos/a.mp4", "a");
  const std::string count = "24";  // even: each ends with the second document
  const struct {
    const char* helper;
    std::string folder;
  } loops[] = {{NARVI_SAVE_LOOP_PATH, dir.path()}, {NARVI_KEEP_LOOP_PATH, dir / "state"}};
  for (const auto& loop : loops) {
    SCOPED_TRACE(loop.helper);
    const pid_t first = start({loop.helper, loop.folder, count});
    const pid_t second = start({loop.helper, loop.folder, count});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(wait_for(first), 0);
    EXPECT_EQ(wait_for(second), 0);
  }
  EXPECT_TRUE(test::read_file(dir / "playlist.nvl") == stamped_text('b'));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"playlist.nvl", "state", "videos"}));
}

}  // namespace
}  // namespace narvi
