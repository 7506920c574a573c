/*
 * Checks where the config and state folders are looked up, and how settings.json is read,
 * formatted and rewritten there. The path tests hand PathResolver a made-up environment, while the
 * SettingsFile fixture points XDG_CONFIG_HOME into a temporary folder so that real files, modes
 * and links take part. Reading is expected to fall back to defaults on trouble, whereas writing
 * must report its failure with an exact text. Two tests change the folder's owner and do their
 * reading and writing through child-process helpers, where permissions and a time limit can apply.
 */
#include "play_root/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fixture.hpp"

namespace narvi::play_root {
namespace {

using testing::TempDir;

constexpr const char* app_id = "org.narvi.Author";

// Both lambdas capture copies, because the Environment outlives the arguments it was built from. A
// name missing from the map gives nullopt, while a variable set to an empty text gives "", and the
// path tests cover both.
Environment fake_environment(std::map<std::string, std::string> variables,
                             std::optional<std::string> account_home = std::nullopt) {
  return {[variables](const char* name) -> std::optional<std::string> {
            auto it = variables.find(name);
            if (it == variables.end()) return std::nullopt;
            return it->second;
          },
          [account_home] { return account_home; }};
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates an existing file in place, so its inode and mode survive, which the in-place rewrite
// test depends on. The temporary stream closes at the end of the statement, so the text is written
// out before the caller goes on.
void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Settings kept in a real temporary XDG_CONFIG_HOME.
class SettingsFile : public ::testing::Test {
 protected:
  // Must stay declared before paths, whose initialiser uses it.
  TempDir t;
  PathResolver paths{app_id,
                     fake_environment({{"XDG_CONFIG_HOME", t / "config"}, {"HOME", t / "home"}})};
  std::string dir() const { return t / "config/org.narvi.Author"; }
  std::string file() const { return dir() + "/settings.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(dir());
    spit(file(), text);
  }
};

// XDG_CONFIG_HOME wins when it is absolute, with or without a trailing slash. A relative or empty
// value counts as unset, and the lookup moves on to HOME plus .config, then to the account's home.
// With XDG_CONFIG_HOME=rel and no home of either kind, nothing is left and the call fails.
TEST(PathResolver, ConfigDirectoryFollowsXdgThenHome) {
  const struct {
    std::map<std::string, std::string> env;
    std::optional<std::string> account_home;
    std::string expected;  // "" for no directory
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}},
       std::nullopt,
       "/x/cfg/org.narvi.Author"},
      {{{"XDG_CONFIG_HOME", "/x/cfg/"}}, std::nullopt, "/x/cfg/org.narvi.Author"},
      {{{"XDG_CONFIG_HOME", "relative/cfg"}, {"HOME", "/home/u"}},
       std::nullopt,
       "/home/u/.config/org.narvi.Author"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
       std::nullopt,
       "/home/u/.config/org.narvi.Author"},
      {{{"HOME", "/home/u"}}, "/ignored", "/home/u/.config/org.narvi.Author"},
      {{}, "/var/lib/u", "/var/lib/u/.config/org.narvi.Author"},
      {{{"XDG_CONFIG_HOME", "rel"}}, std::nullopt, ""},
      {{}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const PathResolver paths(app_id, fake_environment(c.env, c.account_home));
    const Result<std::string> dir = paths.config_dir();
    if (c.expected.empty()) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error(), "unknown path");
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error();
      EXPECT_EQ(dir.value(), c.expected);
    }
  }
}

// XDG_CONFIG_HOME must have no influence here: on its own it gives no directory, and a relative
// XDG_STATE_HOME falls back to /home/u/.local/state even though /x/cfg is available.
TEST(PathResolver, StateDirectoryFollowsItsOwnXdgVariableThenHome) {
  const struct {
    std::map<std::string, std::string> env;
    std::optional<std::string> account_home;
    std::string expected;  // "" for no directory
  } cases[] = {
      {{{"XDG_STATE_HOME", "/x/state"}, {"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}},
       std::nullopt,
       "/x/state/org.narvi.Author"},
      {{{"XDG_STATE_HOME", "relative"}, {"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}},
       std::nullopt,
       "/home/u/.local/state/org.narvi.Author"},
      {{{"XDG_STATE_HOME", ""}}, "/var/lib/u", "/var/lib/u/.local/state/org.narvi.Author"},
      {{{"XDG_CONFIG_HOME", "/x/cfg"}}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const PathResolver paths(app_id, fake_environment(c.env, c.account_home));
    const Result<std::string> dir = paths.state_dir();
    if (c.expected.empty()) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error(), "unknown path");
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error();
      EXPECT_EQ(dir.value(), c.expected);
    }
  }
}

TEST(SettingsStore, WithoutAnyLocationReadsDefaultsAndWriteFails) {
  const PathResolver nowhere(app_id, fake_environment({}));
  EXPECT_EQ(get_last_play_root(nowhere), std::nullopt);
  EXPECT_TRUE(get_recent_play_roots(nowhere).empty());
  EXPECT_EQ(set_last_play_root(nowhere, "/a").error(), "unknown path");
}

// The expected modes follow from the mask: 0777 without 027 is 0750 for folders, and 0666 without
// 027 is 0640 for the file. A writer that set fixed modes such as 0755 or 0644 would not match.
TEST_F(SettingsFile, FirstWriteCreatesFolderAndPrettyFile) {
  const mode_t old_mask = umask(027);
  const bool no_last = !get_last_play_root(paths).has_value();  // reading makes the folder too
  const bool no_recent = get_recent_play_roots(paths).empty();
  const Status set = set_last_play_root(paths, "/a");
  // Restored before the first check, because a failing ASSERT leaves the function and the mask
  // belongs to the whole process.
  umask(old_mask);
  EXPECT_TRUE(no_last);
  EXPECT_TRUE(no_recent);
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_EQ(slurp(file()),
            "{\n  \"last_play_root\": \"/a\",\n  \"recent_play_roots\": [\n    \"/a\"\n  ]\n}");
  struct stat st;
  ASSERT_EQ(stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(stat((t / "config").c_str(), &st), 0);  // missing parents are made the same way
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(get_last_play_root(paths), "/a");
}

TEST_F(SettingsFile, FormatIsExactForEveryShape) {
  EXPECT_EQ(format_settings({}), "{\n  \"last_play_root\": null,\n  \"recent_play_roots\": []\n}");
  EXPECT_EQ(format_settings({"/data/demo", {"/data/demo", "/data/show"}}),
            "{\n  \"last_play_root\": \"/data/demo\",\n  \"recent_play_roots\": [\n"
            "    \"/data/demo\",\n    \"/data/show\"\n  ]\n}");
  // Only quotation marks, backslashes and control characters are escaped.
  EXPECT_EQ(format_settings({"/q\"b\\n\n\x01/d\xC3\xA4\x7F/", {}}),
            "{\n  \"last_play_root\": \"/q\\\"b\\\\n\\n\\u0001/d\xC3\xA4\x7F/\",\n"
            "  \"recent_play_roots\": []\n}");
}

// Setting /a, /b, /a moves /a back to the front instead of listing it twice. Each later path also
// goes in front: after /e the list is /e, /d, /c, /a/ and one older entry, which /f then pushes
// out. The trailing slash of /a/ is kept as given.
TEST_F(SettingsFile, RecentListIsDeduplicatedNewestFirstAndCappedAtFive) {
  for (const char* p : {"/a", "/b", "/a"}) ASSERT_TRUE(set_last_play_root(paths, p).ok());
  EXPECT_EQ(get_recent_play_roots(paths), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(get_last_play_root(paths), "/a");
  for (const char* p : {"/a/", "/c", "/d", "/e", "/f"})
    ASSERT_TRUE(set_last_play_root(paths, p).ok());
  EXPECT_EQ(get_recent_play_roots(paths),
            (std::vector<std::string>{"/f", "/e", "/d", "/c", "/a/"}));
  EXPECT_EQ(get_last_play_root(paths), "/f");
}

// The reader applies neither the cap nor the duplicate check, so all 8 entries come back. Writing
// /2 drops both of its old places, leaving /1, /3, /5, /6, /7, /8, then puts it in front and cuts
// the list to five, which loses /7 and /8.
TEST_F(SettingsFile, HandEditedFileIsPassedOnUntilTheNextWrite) {
  write("{recent_play_roots: ['/1','/2','/3','/2','/5','/6','/7','/8'], last_play_root: '/x'}");
  EXPECT_EQ(get_recent_play_roots(paths).size(), 8u);
  EXPECT_EQ(get_last_play_root(paths), "/x");
  ASSERT_TRUE(set_last_play_root(paths, "/2").ok());
  EXPECT_EQ(get_recent_play_roots(paths), (std::vector<std::string>{"/2", "/1", "/3", "/5", "/6"}));
}

// One bad known member discards the whole file: a valid last path beside a list that is null or a
// text still reads as nullopt. Repeated known members count as bad too, whereas unknown ones may
// repeat. A missing list is fine and means an empty one.
TEST_F(SettingsFile, LenientReadAcceptsJson5AndGivesDefaultsForAnyProblem) {
  const Settings defaults;
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> last;
    std::vector<std::string> recent;
  } cases[] = {
      {"comment and trailing comma",
       "{\n  // opened last\n  \"last_play_root\": \"/a\",\n  \"recent_play_roots\": [\"/a\", "
       "\"/b\",],\n}",
       "/a",
       {"/a", "/b"}},
      {"single quotes, unknown members",
       "{'last_play_root': '/q', other: [1, {}], other: 2}",
       "/q",
       {}},
      {"null last, missing list", "{\"last_play_root\": null}", std::nullopt, {}},
      {"empty object", "{}", std::nullopt, {}},
      {"list is a text",
       "{\"last_play_root\": \"/a\", \"recent_play_roots\": \"/a\"}",
       std::nullopt,
       {}},
      {"list is null",
       "{\"last_play_root\": \"/a\", \"recent_play_roots\": null}",
       std::nullopt,
       {}},
      {"list holds a number", "{\"recent_play_roots\": [\"/a\", 5]}", std::nullopt, {}},
      {"last is a number",
       "{\"last_play_root\": 5, \"recent_play_roots\": [\"/a\"]}",
       std::nullopt,
       {}},
      {"member given twice",
       "{\"last_play_root\": \"/a\", \"last_play_root\": \"/b\"}",
       std::nullopt,
       {}},
      {"list given twice",
       "{\"recent_play_roots\": [], \"recent_play_roots\": []}",
       std::nullopt,
       {}},
      {"top level is a list", "[\"/a\"]", std::nullopt, {}},
      {"syntax error", "{\"last_play_root\": \"/a\"", std::nullopt, {}},
      {"empty file", "", std::nullopt, {}},
      {"not UTF-8", "{\"last_play_root\": \"/\xFF\"}", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.text);
    EXPECT_EQ(get_last_play_root(paths), c.last);
    EXPECT_EQ(get_recent_play_roots(paths), c.recent);
    EXPECT_EQ(slurp(file()), c.text);  // reading never repairs
  }
}

TEST_F(SettingsFile, CorruptFileIsReplacedBySettingsHoldingOnlyTheNewPath) {
  write("{\"recent_play_roots\": 7, \"last_play_root\": \"/old\"}");
  ASSERT_TRUE(set_last_play_root(paths, "/new").ok());
  EXPECT_EQ(slurp(file()), format_settings({"/new", {"/new"}}));
}

// A write must reuse the existing file, which the inode and mode show. A newly created file would
// not get mode 0600 under a common umask such as 022, so a recreated one would stand out.
TEST_F(SettingsFile, RewritesTheSameFileInPlaceOnEveryCall) {
  ASSERT_TRUE(set_last_play_root(paths, "/a").ok());
  ASSERT_EQ(chmod(file().c_str(), 0600), 0);
  struct stat before, after;
  ASSERT_EQ(stat(file().c_str(), &before), 0);
  // The stored values already equal the ones about to be set, so a writer that skipped unchanged
  // settings would leave the three spaces behind, as would one that overwrote without truncating.
  spit(file(), format_settings({"/a", {"/a"}}) + "   ");  // a difference the rewrite must remove
  ASSERT_TRUE(set_last_play_root(paths, "/a").ok());
  ASSERT_EQ(stat(file().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(slurp(file()), format_settings({"/a", {"/a"}}));
}

// With a file at config, the folder below it cannot be made (error 20). With a file at
// org.narvi.Author itself, the name is already taken (error 17).
TEST_F(SettingsFile, FolderThatCannotBeMadeFailsWithTheSystemText) {
  t.file("config");  // a file where the folder should be
  EXPECT_EQ(set_last_play_root(paths, "/a").error(), "Not a directory (os error 20)");
  EXPECT_EQ(get_last_play_root(paths), std::nullopt);
  const PathResolver file_at_dir(app_id, fake_environment({{"XDG_CONFIG_HOME", t.path()}}));
  t.file("org.narvi.Author");
  EXPECT_EQ(set_last_play_root(file_at_dir, "/a").error(), "File exists (os error 17)");
}

TEST_F(SettingsFile, ReadOnlyFileFailsWithPermissionDeniedAndStaysReadable) {
  ASSERT_TRUE(set_last_play_root(paths, "/old").ok());
  const std::string old = slurp(file());
  ASSERT_EQ(chmod(file().c_str(), 0444), 0);
  // Owning the folder would let the child create and rename files in it, so a writer that went
  // through a temporary file and a rename would succeed and fail this test. Giving a folder to
  // another account needs privileges, so the test counts on running as root.
  ASSERT_EQ(chown(dir().c_str(), testing::nobody, testing::nobody), 0);
  const std::string config = t / "config";
  testing::run_unprivileged([config]() -> std::string {
    const PathResolver p(app_id, fake_environment({{"XDG_CONFIG_HOME", config}}));
    const Status set = set_last_play_root(p, "/new");
    if (set.ok()) return "the write succeeded";
    if (set.error() != "Permission denied (os error 13)") return "error text: " + set.error();
    if (get_last_play_root(p) != "/old") return "last play-root changed";
    if (get_recent_play_roots(p) != std::vector<std::string>{"/old"}) return "recent list changed";
    return "";
  });
  EXPECT_EQ(slurp(file()), old);
}

// The file type of a path itself (links not followed), or 0 when there is nothing.
mode_t own_type(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, so the
// caller has to ask HasFatalFailure afterwards.
void make_socket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so at least one zero byte of the cleared sun_path remains after the copy, which
  // writes no terminator.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the socket file stays
}

// Whatever sits where settings.json belongs, reading never waits or fails and writing either
// replaces a regular file or fails with the system's text, leaving the thing in place untouched.
TEST_F(SettingsFile, AnyKindOfFileInPlaceReadsAsDefaultsAndNeverHangs) {
  // Well-formed JSON with 2 << 20 = 2097152 bytes of padding, so only its size can make the reader
  // give defaults instead of /big.
  const std::string large =
      "{\"last_play_root\": \"/big\", \"pad\": \"" + std::string(2 << 20, 'x') + "\"}";
  const struct {
    const char* what;
    std::function<void(const std::string& file)> make;
    std::string write_error;  // "" when the write replaces the file
    bool unprivileged = false;
  } cases[] = {
      {"folder", [](const std::string& f) { std::filesystem::create_directory(f); },
       "Is a directory (os error 21)"},
      {"link to a folder",
       [this](const std::string& f) {
         std::filesystem::create_directory_symlink(t.dir("elsewhere"), f);
       },
       "Is a directory (os error 21)"},
      {"FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); },
       "No such device or address (os error 6)"},
      {"socket", [](const std::string& f) { make_socket(f); },
       "No such device or address (os error 6)"},
      {"link to a device",
       [](const std::string& f) { std::filesystem::create_symlink("/dev/null", f); },
       "No such device or address (os error 6)"},
      {"link to /dev/zero",
       [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f); },
       "No such device or address (os error 6)"},
      {"dangling link",
       [this](const std::string& f) {
         std::filesystem::create_symlink(t / "gone/settings.json", f);
       },
       "File exists (os error 17)"},
      {"dangling link into an existing folder",
       [this](const std::string& f) {
         // The target's folder exists here, so a writer that created files through the link would
         // succeed and leave there/settings.json behind; the check after the loop looks for it.
         std::filesystem::create_symlink(t.dir("there") + "/settings.json", f);
       },
       "File exists (os error 17)"},
      {"unreadable and unwritable",
       [](const std::string& f) {
         spit(f, "{\"last_play_root\": \"/x\"}");
         chmod(f.c_str(), 0);
       },
       "Permission denied (os error 13)", true},
      {"larger than any settings file", [large](const std::string& f) { spit(f, large); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears whatever the previous row left. Links are removed themselves and not followed, so
    // their target folders survive for the checks at the end.
    std::filesystem::remove_all(t / "config");
    std::filesystem::create_directories(dir());
    chown(dir().c_str(), testing::nobody, testing::nobody);
    c.make(file());
    // An ASSERT inside make returns only from its lambda, so the test has to stop here itself.
    if (::testing::Test::HasFatalFailure()) return;
    const mode_t type_before = own_type(file());
    const std::string config = t / "config";
    const std::string expected = c.write_error;
    // Opening a FIFO without a writer can block and /dev/zero never ends, so each attempt runs in
    // a child with a ten-second deadline.
    testing::run_in_child(
        [config, expected]() -> std::string {
          const PathResolver p(app_id, fake_environment({{"XDG_CONFIG_HOME", config}}));
          if (get_last_play_root(p) != std::nullopt) return "last play-root is not null";
          if (!get_recent_play_roots(p).empty()) return "recent list is not empty";
          const Status set = set_last_play_root(p, "/new");
          if (expected.empty() != set.ok())
            return "write: " + (set.ok() ? std::string("succeeded") : set.error());
          if (!set.ok() && set.error() != expected) return "write error text: " + set.error();
          return "";
        },
        {.unprivileged = c.unprivileged, .deadline_seconds = 10});
    if (c.write_error.empty()) {
      EXPECT_EQ(slurp(file()), format_settings({"/new", {"/new"}}));
    } else {
      EXPECT_EQ(own_type(file()), type_before) << "the thing in place was replaced";
    }
  }
  EXPECT_FALSE(std::filesystem::exists(t / "there/settings.json"))
      << "a dangling link's target was created";
  EXPECT_TRUE(std::filesystem::is_empty(t / "elsewhere"));
}

}  // namespace
}  // namespace narvi::play_root
