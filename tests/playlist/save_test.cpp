#include "playlist/save.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "core/sha256.hpp"
#include "playlist/file_replace.hpp"
#include "playlist/load.hpp"
#include "test_support.hpp"

namespace narvi {
namespace {

using test::TempDir;
using Messages = std::vector<std::string>;

Item item(std::string id, std::string file, std::optional<std::string> reversed = std::nullopt) {
  Item i;
  i.type = "video";
  i.id = std::move(id);
  i.file = std::move(file);
  i.reversed_file = std::move(reversed);
  return i;
}

PlaylistFile document(std::string play_start, std::vector<Item> items) {
  PlaylistFile doc;
  doc.play_start = std::move(play_start);
  doc.playlist = std::move(items);
  return doc;
}

class SavePlaylistFile : public testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir / "videos/a.mp4", "a");
    test::write_file(dir / "videos/b.mp4", "b");
    test::write_file(dir / "media/videos/m.mp4", "m");
    ASSERT_EQ(::mkdir((dir / "videos/folder.mp4").c_str(), 0755), 0);
  }
  std::string file() const { return dir / "playlist.nvl"; }
  Messages objections(const PlaylistFile& doc) {
    const Result<Unit, Messages> saved = save_playlist_file(dir.path(), doc, "bloom");
    return saved.ok() ? Messages{} : saved.error();
  }
  TempDir dir;
};

struct CheckCase {
  std::string name;
  std::function<PlaylistFile(const std::string& root)> doc;
  Messages messages;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class SaveChecks : public SavePlaylistFile, public testing::WithParamInterface<CheckCase> {};

TEST_P(SaveChecks, ReportEveryObjectionInOrderAndWriteNothing) {
  test::write_file(file(), "old bytes");
  EXPECT_EQ(objections(GetParam().doc(dir.path())), GetParam().messages);
  EXPECT_EQ(test::read_file(file()), "old bytes");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveChecks,
    testing::Values(
        CheckCase{"empty document",
                  [](auto&) { return document("", {}); },
                  {"play_start is not set — mark one item as the start item."}},
        CheckCase{"white-space start",
                  [](auto&) { return document(" \t\u3000\u00A0 ", {item("a", "videos/a.mp4")}); },
                  {"play_start is not set — mark one item as the start item."}},
        CheckCase{"start compared untrimmed",
                  [](auto&) { return document(" a", {item("a", "videos/a.mp4")}); },
                  {"play_start \" a\" doesn't match any item."}},
        CheckCase{"start without items",
                  [](auto&) { return document("a", {}); },
                  {"play_start \"a\" doesn't match any item."}},
        CheckCase{"start by case",
                  [](auto&) { return document("A.mp4", {item("x", "videos/a.mp4")}); },
                  {"play_start \"A.mp4\" doesn't match any item."}},
        CheckCase{"one message per duplicated id",
                  [](auto&) {
                    return document("a", {item("a", "videos/a.mp4"), item("a", "videos/a.mp4"),
                                          item("a", "videos/b.mp4")});
                  },
                  {"Duplicate id \"a\" is used by more than one item."}},
        CheckCase{"duplicate and missing file twice",
                  [](auto&) {
                    return document("a", {item("a", "videos/x.mp4"), item("a", "videos/x.mp4")});
                  },
                  {"Duplicate id \"a\" is used by more than one item.",
                   "Item \"a\": file \"videos/x.mp4\" doesn't exist.",
                   "Item \"a\": file \"videos/x.mp4\" doesn't exist."}},
        CheckCase{"folders, empty paths and links to nothing are not files",
                  [](const std::string& root) {
                    (void)!::symlink("nowhere.mp4", (root + "/videos/dangling.mp4").c_str());
                    return document("a", {item("a", "videos/folder.mp4", ""), item("b", ""),
                                          item("c", "videos/dangling.mp4")});
                  },
                  {"Item \"a\": file \"videos/folder.mp4\" doesn't exist.",
                   "Item \"a\": reversed_file \"\" doesn't exist.",
                   "Item \"b\": file \"\" doesn't exist.",
                   "Item \"c\": file \"videos/dangling.mp4\" doesn't exist."}},
        CheckCase{"media_path applies to relative paths only",
                  [](const std::string& root) {
                    PlaylistFile doc = document(
                        "m", {item("m", "videos/m.mp4"), item("a", "videos/a.mp4"),
                              item("abs", root + "/videos/a.mp4", root + "/videos/b.mp4")});
                    doc.media_path = "media";
                    return doc;
                  },
                  {"Item \"a\": file \"videos/a.mp4\" doesn't exist."}},
        CheckCase{"order: duplicates, start, then files and reversed files item by item",
                  [](auto&) {
                    return document("", {item("x", "videos/none.mp4", "videos/none_r.mp4"),
                                         item("y", "videos/a.mp4", "r.mp4"),
                                         item("x", "videos/b.mp4"), item("y", "videos/b.mp4")});
                  },
                  {"Duplicate id \"x\" is used by more than one item.",
                   "Duplicate id \"y\" is used by more than one item.",
                   "play_start is not set — mark one item as the start item.",
                   "Item \"x\": file \"videos/none.mp4\" doesn't exist.",
                   "Item \"x\": reversed_file \"videos/none_r.mp4\" doesn't exist.",
                   "Item \"y\": reversed_file \"r.mp4\" doesn't exist."}}));

TEST_F(SavePlaylistFile, WritesTheFileStampedWithTheEdition) {
  PlaylistFile doc =
      document("a.mp4", {item("first", "videos/a.mp4", "videos/b.mp4"), item("b", "videos/b.mp4")});
  doc.authored_with = "canopy";
  doc.playlist[0].volume = 9007199254740993;  // beyond 2^53
  doc.playlist[1].time_triggers = {{std::numeric_limits<std::int64_t>::min(), 300}};
  ASSERT_TRUE(save_playlist_file(dir.path(), doc, "bloom").ok());

  PlaylistFile stamped = doc;
  stamped.authored_with = "bloom";
  const std::string first = test::read_file(file());
  EXPECT_EQ(first, write_file_text(stamped));
  const Result<PlaylistFile> loaded = load_playlist_file(dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), stamped);

  ASSERT_TRUE(save_playlist_file(dir.path(), loaded.value(), "bloom").ok());
  EXPECT_EQ(test::read_file(file()), first);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));
}

TEST_F(SavePlaylistFile, WritesThroughALinkAndKeepsPermissionBits) {
  const PlaylistFile doc = document("a", {item("a", "videos/a.mp4")});
  test::write_file(dir / "shows/main.nvl", "old");
  ASSERT_EQ(::chmod((dir / "shows/main.nvl").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("shows/main.nvl", file().c_str()), 0);
  ASSERT_TRUE(save_playlist_file(dir.path(), doc, "bloom").ok());

  struct stat link, target;
  ASSERT_EQ(::lstat(file().c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(::stat((dir / "shows/main.nvl").c_str(), &target), 0);
  EXPECT_EQ(target.st_mode & 07777, 0640u);
  EXPECT_EQ(test::read_file(dir / "shows/main.nvl"), test::read_file(file()));
  EXPECT_NE(test::read_file(file()), "old");
  EXPECT_EQ(test::TempDir::entries_of(dir / "shows"), std::vector<std::string>{"main.nvl"});

  // A link to a file not yet there creates that file.
  ::unlink(file().c_str());
  ASSERT_EQ(::symlink("shows/new.nvl", file().c_str()), 0);
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(save_playlist_file(dir.path(), doc, "bloom").ok());
  ::umask(old_mask);
  ASSERT_EQ(::stat((dir / "shows/new.nvl").c_str(), &target), 0);
  EXPECT_EQ(target.st_mode & 07777, 0644u);
}

TEST_F(SavePlaylistFile, WriteFailuresGiveOneSystemMessageAndChangeNothing) {
  const PlaylistFile doc = document("a", {item("a", dir / "videos/a.mp4")});
  EXPECT_EQ(save_playlist_file(dir / "missing-root", doc, "bloom").error(),
            Messages{"No such file or directory (os error 2)"});
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-root"));

  ASSERT_EQ(::mkdir(file().c_str(), 0755), 0);
  EXPECT_EQ(save_playlist_file(dir.path(), doc, "bloom").error(),
            Messages{"Is a directory (os error 21)"});
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(SavePlaylistFile, ReadOnlyPlaylistIsRefusedWithThePermissionText) {
  test::write_file(file(), "old bytes");
  ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the folder would allow a new file
  const PlaylistFile doc = document("a", {item("a", "videos/a.mp4")});
  const std::optional<std::string> error = test::run_unprivileged([&] {
    const Result<Unit, Messages> saved = save_playlist_file(dir.path(), doc, "bloom");
    return saved.ok() ? std::string("saved")
                      : saved.error().at(0) + "|" + std::to_string(saved.error().size());
  });
  if (!error) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*error, "Permission denied (os error 13)|1");
  EXPECT_EQ(test::read_file(file()), "old bytes");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));
}

TEST_F(SavePlaylistFile, RemovesTemporariesLeftByAKilledSave) {
  test::write_file(dir / ".playlist.nvl.0123456789ab.tmp", "torn");
  test::write_file(dir / ".playlist.nvl.notours.tmp", "kept");
  ASSERT_TRUE(
      save_playlist_file(dir.path(), document("a", {item("a", "videos/a.mp4")}), "bloom").ok());
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{".playlist.nvl.notours.tmp", "media",
                                                     "playlist.nvl", "videos"}));
}

// A save that first compares the file with what the editor last saw of it.
class CheckedSave : public SavePlaylistFile {
 protected:
  const PlaylistFile doc = document("a", {item("a", "videos/a.mp4")});
  std::string written_text() const {
    PlaylistFile stamped = doc;
    stamped.authored_with = "bloom";
    return write_file_text(stamped);
  }
  Result<std::string, SaveRefusal> save(const std::optional<std::string>& expected,
                                        const detail::FileOps& ops = detail::system_file_ops()) {
    return save_playlist_file_if_unchanged(dir.path(), doc, "bloom", expected, ops);
  }
};

TEST_F(CheckedSave, WritesWhileTheFileHoldsWhatWasSeenAndElseLeavesItBe) {
  const std::string seen = "{play_start: 'a', playlist: []}";
  const std::string other = "{play_start: 'b', playlist: []}";  // one byte apart, same size
  const struct {
    const char* name;
    std::optional<std::string> on_disk;   // nothing: no file
    std::optional<std::string> expected;  // the bytes the editor saw; nothing: no file
    bool writes;
  } cases[] = {
      {"unchanged", seen, seen, true},
      {"no file, as seen", std::nullopt, std::nullopt, true},
      {"one byte changed", other, seen, false},
      {"removed", std::nullopt, seen, false},
      {"made where there was none", other, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(file().c_str());
    if (c.on_disk) test::write_file(file(), *c.on_disk);
    const auto digest_of = [](const std::optional<std::string>& bytes) {
      return bytes ? std::optional<std::string>(sha256_hex(*bytes)) : std::nullopt;
    };
    const Result<std::string, SaveRefusal> saved = save(digest_of(c.expected));
    if (c.writes) {
      ASSERT_TRUE(saved.ok());
      EXPECT_EQ(test::read_file(file()), written_text());
      EXPECT_EQ(*saved, sha256_hex(written_text()));
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), (SaveRefusal{ChangedOnDisk{digest_of(c.on_disk)}, {}}));
      if (c.on_disk) {
        EXPECT_EQ(test::read_file(file()), *c.on_disk);
      } else {
        EXPECT_FALSE(std::filesystem::exists(file()));
      }
    }
    EXPECT_EQ(dir.entries().size(), c.on_disk || c.writes ? 3u : 2u) << "a temporary was left";
  }
}

TEST_F(CheckedSave, ObjectionsComeBeforeTheComparison) {
  test::write_file(file(), "another program's");
  const Result<std::string, SaveRefusal> saved = save_playlist_file_if_unchanged(
      dir.path(), document("", {}), "bloom", sha256_hex("what was seen"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(
      saved.error(),
      (SaveRefusal{std::nullopt, {"play_start is not set — mark one item as the start item."}}));
  EXPECT_EQ(test::read_file(file()), "another program's");
}

// Where another program writes while the new text is on its way to the disk.
std::string* racing_file = nullptr;

TEST_F(CheckedSave, AWriteThatRacesTheSaveIsFoundAndKept) {
  test::write_file(file(), "seen");
  std::string target = file();
  racing_file = &target;
  detail::FileOps ops = detail::system_file_ops();
  // The other program's write lands after the save has begun, just before its text is complete.
  ops.fsync = [](int fd) {
    test::write_file(*racing_file, "sEen");
    return ::fsync(fd);
  };
  const Result<std::string, SaveRefusal> saved = save(sha256_hex("seen"), ops);
  racing_file = nullptr;
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), (SaveRefusal{ChangedOnDisk{sha256_hex("sEen")}, {}}));
  EXPECT_EQ(test::read_file(file()), "sEen");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));

  // Overwriting on purpose names what the file holds now; that save goes through.
  ASSERT_TRUE(save(sha256_hex("sEen")).ok());
  EXPECT_EQ(test::read_file(file()), written_text());
}

TEST_F(CheckedSave, AFileThatCannotBeReadIsNeitherComparedNorOverwritten) {
  test::write_file(file(), "seen");
  ASSERT_EQ(::chmod(file().c_str(), 0222), 0);  // writable, not readable
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::optional<std::string> outcome = test::run_unprivileged([&] {
    const Result<std::string, SaveRefusal> saved = save(sha256_hex("seen"));
    if (saved.ok()) return std::string("saved");
    return saved.error().changed_on_disk ? std::string("changed") : saved.error().messages.at(0);
  });
  ::chmod(file().c_str(), 0644);
  if (!outcome) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*outcome, "Permission denied (os error 13)");
  EXPECT_EQ(test::read_file(file()), "seen");
}

TEST(ResolveFilePath, JoinsWithoutNormalising) {
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {"/show", ".", "videos/a.mp4", "/show/./videos/a.mp4"},
      {"/show", "media", "videos/a.mp4", "/show/media/videos/a.mp4"},
      {"/show/", "media/", "../a.mp4", "/show/media/../a.mp4"},
      {"/show", "/elsewhere", "a.mp4", "/elsewhere/a.mp4"},
      {"/show", "media", "/abs/a.mp4", "/abs/a.mp4"},
      {"", ".", "a.mp4", "./a.mp4"},
      {"rel", "", "a.mp4", "rel/a.mp4"},
      {"/show", ".", "", "/show/./"},
  };
  for (const auto& [root, media_path, p, expected] : cases)
    EXPECT_EQ(resolve_file_path(root, media_path, p), expected);
}

// Failures that a healthy machine never shows, forced through the system-call seam.
struct ForcedFailure {
  std::string name;
  detail::FileOps ops;
  std::string message;
};
void PrintTo(const ForcedFailure& c, std::ostream* os) { *os << c.name; }

class ReplaceFileFailure : public testing::TestWithParam<ForcedFailure> {};

TEST_P(ReplaceFileFailure, LeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  test::write_file(dir / "playlist.nvl", "old bytes");
  const Status written =
      detail::replace_file(dir / "playlist.nvl", std::string(100000, 'n'), GetParam().ops);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), GetParam().message);
  EXPECT_EQ(test::read_file(dir / "playlist.nvl"), "old bytes");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"playlist.nvl"});
}

detail::FileOps with_write(ssize_t (*write)(int, const void*, size_t)) {
  detail::FileOps ops = detail::system_file_ops();
  ops.write = write;
  return ops;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFileFailure,
    testing::Values(ForcedFailure{"disk full midway",
                                  with_write([](int fd, const void* data, size_t size) -> ssize_t {
                                    // Half of the text fits, then the disk is full.
                                    if (::lseek(fd, 0, SEEK_CUR) > 0) return errno = ENOSPC, -1;
                                    return ::write(fd, data, size / 2);
                                  }),
                                  "No space left on device (os error 28)"},
                    ForcedFailure{"flush fails",
                                  [] {
                                    detail::FileOps ops = detail::system_file_ops();
                                    ops.fsync = [](int) { return errno = EIO, -1; };
                                    return ops;
                                  }(),
                                  "Input/output error (os error 5)"},
                    ForcedFailure{"rename fails",
                                  [] {
                                    detail::FileOps ops = detail::system_file_ops();
                                    ops.rename = [](const char*, const char*) {
                                      return errno = EXDEV, -1;
                                    };
                                    return ops;
                                  }(),
                                  "Invalid cross-device link (os error 18)"}));

TEST(ReplaceFile, RetriesInterruptedAndShortWrites) {
  TempDir dir;
  const std::string text(50000, 'x');
  const Status written = detail::replace_file(
      dir / "playlist.nvl", text, with_write([](int fd, const void* data, size_t size) -> ssize_t {
        static int calls = 0;
        if (++calls % 3 == 0) return errno = EINTR, -1;
        return ::write(fd, data, std::min<size_t>(size, 7000));
      }));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(test::read_file(dir / "playlist.nvl"), text);
}

}  // namespace
}  // namespace narvi
