/*
 * Exercises saving a playlist document into a folder: the checks that refuse a document, the
 * replacement of the file on disk, and the save that first compares the file with a digest taken
 * earlier. The tests work on real temporary folders, and the SavePlaylistFile fixture lays out a
 * few media files for items to point at. Failures and races are injected by passing a
 * detail::FileOps in which a system call has been swapped for a lambda. The races share the global
 * racing_write: a test stores a write there and the swapped call runs it once, in the middle of
 * the save. Many tests finish by listing the folder, so that a leftover temporary fails them too.
 */
#include "playlist/save.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "core/file_handles.hpp"
#include "core/sha256.hpp"
#include "playlist/file_replace.hpp"
#include "playlist/load.hpp"
#include "test_support.hpp"

namespace narvi {
namespace {

using test::TempDir;
using Messages = std::vector<std::string>;

// Leaving out `reversed` differs from passing an empty string: with nullopt no reversed file is
// checked, while "" is a path like any other and gets its own objection.
Item item(std::string id, std::string file, std::optional<std::string> reversed = std::nullopt) {
  Item i;
  i.type = "video";
  i.id = std::move(id);
  i.file = std::move(file);
  i.reversed_file = std::move(reversed);
  return i;
}

// media_path keeps its default, under which relative item paths are looked up directly below the
// root.
PlaylistFile document(std::string play_start, std::vector<Item> items) {
  PlaylistFile doc;
  doc.play_start = std::move(play_start);
  doc.playlist = std::move(items);
  return doc;
}

// Another process's save, still writing its temporary: the file, locked as its writer locks it.
class HeldTemporary {
 public:
  HeldTemporary(const std::string& path, const std::string& bytes) {
    test::write_file(path, bytes);
    fd_ = FileDescriptor(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    // Zeroed on purpose: l_start and l_len of 0 cover the whole file however long it grows, and
    // F_OFD_SETLK demands an l_pid of 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An open-file-description lock conflicts with other descriptors even inside one process. A
    // classic F_SETLK lock belongs to the process, so a save running in this same process would
    // not notice it.
    if (!fd_ || ::fcntl(fd_.get(), F_OFD_SETLK, &lock) != 0)
      throw std::runtime_error("cannot lock " + path);
  }

 private:
  // The lock lasts only as long as this open file description, so the object has to outlive the
  // save under test.
  FileDescriptor fd_;
};

class SavePlaylistFile : public testing::Test {
 protected:
  // m.mp4 exists only below media/, which lets a case tell whether media_path was applied.
  // folder.mp4 is a directory with a video's name, so a check for mere existence would wrongly
  // accept it.
  void SetUp() override {
    test::write_file(dir / "videos/a.mp4", "a");
    test::write_file(dir / "videos/b.mp4", "b");
    test::write_file(dir / "media/videos/m.mp4", "m");
    ASSERT_EQ(::mkdir((dir / "videos/folder.mp4").c_str(), 0755), 0);
  }
  std::string file() const { return dir / "playlist.nvl"; }
  // An empty list stands for a save that went through, so a case that expects messages also fails
  // when nothing was refused.
  Messages objections(const PlaylistFile& doc) {
    const Result<Unit, Messages> saved = save_playlist_file(dir.path(), doc, "bloom");
    return saved.ok() ? Messages{} : saved.error();
  }
  // Before a save the folder lists just "media" and "videos"; the expected listings below build on
  // that.
  TempDir dir;
};

struct CheckCase {
  std::string name;
  // A function rather than a document, because the root folder does not exist yet when the cases
  // are instantiated. It may also prepare files under the root, and it runs before the save.
  std::function<PlaylistFile(const std::string& root)> doc;
  Messages messages;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class SaveChecks : public SavePlaylistFile, public testing::WithParamInterface<CheckCase> {};

TEST_P(SaveChecks, ReportEveryObjectionInOrderAndWriteNothing) {
  test::write_file(file(), "old bytes");
  // The whole vectors are compared, so the order of the messages and their repetition count as
  // well as their wording.
  EXPECT_EQ(objections(GetParam().doc(dir.path())), GetParam().messages);
  EXPECT_EQ(test::read_file(file()), "old bytes");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));
}

// A start made only of white space counts as not set, including the wide space U+3000 and the
// no-break space U+00A0. Any other start is compared as it stands: " a" does not find the id "a",
// and "A.mp4" does not find the file a.mp4.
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
                    // Three uses of the id give one message, not two. The third item has another
                    // file, so the id alone decides what is a duplicate.
                    return document("a", {item("a", "videos/a.mp4"), item("a", "videos/a.mp4"),
                                          item("a", "videos/b.mp4")});
                  },
                  {"Duplicate id \"a\" is used by more than one item."}},
        CheckCase{"duplicate and missing file twice",
                  [](auto&) {
                    // Duplicates are reported once per id but missing files once per item, hence
                    // the same file message twice.
                    return document("a", {item("a", "videos/x.mp4"), item("a", "videos/x.mp4")});
                  },
                  {"Duplicate id \"a\" is used by more than one item.",
                   "Item \"a\": file \"videos/x.mp4\" doesn't exist.",
                   "Item \"a\": file \"videos/x.mp4\" doesn't exist."}},
        CheckCase{"folders, empty paths and links to nothing are not files",
                  [](const std::string& root) {
                    (void)!::symlink("nowhere.mp4", (root + "/videos/dangling.mp4").c_str());
                    // The link exists but leads nowhere, so the check has to follow links and look
                    // at what they end in. The empty reversed_file of the first item is reported
                    // separately from its file.
                    return document("a", {item("a", "videos/folder.mp4", ""), item("b", ""),
                                          item("c", "videos/dangling.mp4")});
                  },
                  {"Item \"a\": file \"videos/folder.mp4\" doesn't exist.",
                   "Item \"a\": reversed_file \"\" doesn't exist.",
                   "Item \"b\": file \"\" doesn't exist.",
                   "Item \"c\": file \"videos/dangling.mp4\" doesn't exist."}},
        CheckCase{"media_path applies to relative paths only",
                  [](const std::string& root) {
                    // With media_path "media", item m is found at media/videos/m.mp4, while item a
                    // becomes media/videos/a.mp4, which is not there. The absolute paths of the
                    // third item skip media_path and are found.
                    PlaylistFile doc = document(
                        "m", {item("m", "videos/m.mp4"), item("a", "videos/a.mp4"),
                              item("abs", root + "/videos/a.mp4", root + "/videos/b.mp4")});
                    doc.media_path = "media";
                    return doc;
                  },
                  {"Item \"a\": file \"videos/a.mp4\" doesn't exist."}},
        CheckCase{"order: duplicates, start, then files and reversed files item by item",
                  [](auto&) {
                    // Both duplicates come first, in the order x, y, then the unset start. The
                    // files follow by item: the first x lacks both, the first y lacks only r.mp4,
                    // and the last two items have their file and add nothing.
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
  // "a.mp4" is no item's id; the save accepts it as a start because it is the file name of the
  // first item.
  PlaylistFile doc =
      document("a.mp4", {item("first", "videos/a.mp4", "videos/b.mp4"), item("b", "videos/b.mp4")});
  doc.authored_with = "canopy";
  // Read through a double, this would come back as 9007199254740992 and the comparison after
  // loading would fail.
  doc.playlist[0].volume = 9007199254740993;  // beyond 2^53
  // The smallest 64-bit integer has no positive counterpart, so a reader that parses the digits
  // first and negates afterwards would overflow here.
  doc.playlist[1].time_triggers = {{std::numeric_limits<std::int64_t>::min(), 300}};
  ASSERT_TRUE(save_playlist_file(dir.path(), doc, "bloom").ok());

  // The save replaces "canopy" by the edition it is given, so the expected text comes from a copy
  // that already carries "bloom".
  PlaylistFile stamped = doc;
  stamped.authored_with = "bloom";
  const std::string first = test::read_file(file());
  EXPECT_EQ(first, write_file_text(stamped));
  const Result<PlaylistFile> loaded = load_playlist_file(dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), stamped);

  // Loading and saving again must give identical bytes; otherwise a file would change with each
  // save although nobody edited it.
  ASSERT_TRUE(save_playlist_file(dir.path(), loaded.value(), "bloom").ok());
  EXPECT_EQ(test::read_file(file()), first);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));
}

TEST_F(SavePlaylistFile, WritesThroughALinkAndKeepsPermissionBits) {
  const PlaylistFile doc = document("a", {item("a", "videos/a.mp4")});
  test::write_file(dir / "shows/main.nvl", "old");
  ASSERT_EQ(::chmod((dir / "shows/main.nvl").c_str(), 0640), 0);
  // A relative link target is resolved from the folder that holds the link, not from the working
  // directory.
  ASSERT_EQ(::symlink("shows/main.nvl", file().c_str()), 0);
  ASSERT_TRUE(save_playlist_file(dir.path(), doc, "bloom").ok());

  struct stat link, target;
  // lstat looks at the link itself. Renaming a temporary straight onto playlist.nvl would turn the
  // link into a regular file and leave main.nvl old.
  ASSERT_EQ(::lstat(file().c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(::stat((dir / "shows/main.nvl").c_str(), &target), 0);
  // The mask drops the file type bits. 0640 differs from the 0644 a new file gets further down, so
  // the bits must have been taken over from the old file.
  EXPECT_EQ(target.st_mode & 07777, 0640u);
  EXPECT_EQ(test::read_file(dir / "shows/main.nvl"), test::read_file(file()));
  EXPECT_NE(test::read_file(file()), "old");
  // A temporary left beside the link's target would show here, not in the root's listing.
  EXPECT_EQ(test::TempDir::entries_of(dir / "shows"), std::vector<std::string>{"main.nvl"});

  // A link to a file not yet there creates that file.
  ::unlink(file().c_str());
  ASSERT_EQ(::symlink("shows/new.nvl", file().c_str()), 0);
  // Pins the mask so that the mode of a new file can be predicted: 0666 without 022 is 0644.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(save_playlist_file(dir.path(), doc, "bloom").ok());
  ::umask(old_mask);
  ASSERT_EQ(::stat((dir / "shows/new.nvl").c_str(), &target), 0);
  EXPECT_EQ(target.st_mode & 07777, 0644u);
}

TEST_F(SavePlaylistFile, WriteFailuresGiveOneSystemMessageAndChangeNothing) {
  // The path is absolute, so the file check passes even for a root that does not exist and the
  // failure comes from the write itself.
  const PlaylistFile doc = document("a", {item("a", dir / "videos/a.mp4")});
  EXPECT_EQ(save_playlist_file(dir / "missing-root", doc, "bloom").error(),
            Messages{"No such file or directory (os error 2)"});
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-root"));

  // A directory in the place of the file cannot be replaced by a file, and the system's own text
  // is what the caller gets.
  ASSERT_EQ(::mkdir(file().c_str(), 0755), 0);
  EXPECT_EQ(save_playlist_file(dir.path(), doc, "bloom").error(),
            Messages{"Is a directory (os error 21)"});
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(SavePlaylistFile, ReadOnlyPlaylistIsRefusedWithThePermissionText) {
  test::write_file(file(), "old bytes");
  ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
  // A rename needs write permission on the folder, not on the file it replaces. Without a look at
  // the file's own permission the save would therefore succeed here.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the folder would allow a new file
  const PlaylistFile doc = document("a", {item("a", "videos/a.mp4")});
  // Root ignores permission bits, so the save has to run as another user for the refusal to show.
  const std::optional<std::string> error = test::run_unprivileged([&] {
    const Result<Unit, Messages> saved = save_playlist_file(dir.path(), doc, "bloom");
    // The number of messages is appended, so "|1" at the end proves that there was exactly one.
    return saved.ok() ? std::string("saved")
                      : saved.error().at(0) + "|" + std::to_string(saved.error().size());
  });
  if (!error) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*error, "Permission denied (os error 13)|1");
  EXPECT_EQ(test::read_file(file()), "old bytes");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));
}

TEST_F(SavePlaylistFile, RemovesOnlyTemporariesThatNoOneIsWriting) {
  // Unlocked and with twelve hex digits in its name, this one is cleared away by the next save.
  // The file named "notours" has the same prefix and suffix but not such a name, and stays.
  test::write_file(dir / ".playlist.nvl.0123456789ab.tmp", "torn");
  test::write_file(dir / ".playlist.nvl.notours.tmp", "kept");
  // Its name has the same form as the one that gets removed, so only the lock protects it.
  const HeldTemporary busy(dir / ".playlist.nvl.fedcba987654.tmp", "half");
  ASSERT_TRUE(
      save_playlist_file(dir.path(), document("a", {item("a", "videos/a.mp4")}), "bloom").ok());
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{".playlist.nvl.fedcba987654.tmp", ".playlist.nvl.notours.tmp",
                                      "media", "playlist.nvl", "videos"}));
  EXPECT_EQ(test::read_file(dir / ".playlist.nvl.fedcba987654.tmp"), "half");
}

TEST_F(SavePlaylistFile, RefusesATextLargerThanTheLoadReads) {
  test::write_file(file(), "old bytes");
  // Nothing of the checks looks at `next`; only its length makes the text too large.
  PlaylistFile doc = document("a", {item("a", "videos/a.mp4")});
  // This one field already uses up the whole limit, so whatever is written around it pushes the
  // text over.
  doc.playlist[0].next = std::string(max_playlist_bytes, 'n');
  // The message quotes the size of the stamped text. Stamping the document beforehand makes the
  // size computed here agree with the save's.
  doc.authored_with = "bloom";
  const std::string size = std::to_string(write_file_text(doc).size());
  const Messages expected{"playlist.nvl would be too large: " + size +
                          " bytes, at most 64 MiB can be opened again"};
  EXPECT_EQ(save_playlist_file(dir.path(), doc, "bloom").error(), expected);
  // The digest matches the file, so the comparison has nothing to object to. The refusal carries
  // the size message, and its part about a change on disk stays empty.
  EXPECT_EQ(
      save_playlist_file_if_unchanged(dir.path(), doc, "bloom", sha256_hex("old bytes")).error(),
      (SaveRefusal{std::nullopt, expected}));
  EXPECT_EQ(test::read_file(file()), "old bytes");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));
}

// A save that first compares the file with what the editor last saw of it.
class CheckedSave : public SavePlaylistFile {
 protected:
  const PlaylistFile doc = document("a", {item("a", "videos/a.mp4")});
  // The text a successful save leaves on disk: the document with the edition stamped in.
  std::string written_text() const {
    PlaylistFile stamped = doc;
    stamped.authored_with = "bloom";
    return write_file_text(stamped);
  }
  // An `expected` of nullopt means that no file was seen, which is itself compared. On success the
  // result is the digest of the text just written, the value to expect at the next save.
  Result<std::string, SaveRefusal> save(const std::optional<std::string>& expected,
                                        const detail::FileOps& ops = detail::system_file_ops()) {
    return save_playlist_file_if_unchanged(dir.path(), doc, "bloom", expected, ops);
  }
};

TEST_F(CheckedSave, WritesWhileTheFileHoldsWhatWasSeenAndElseLeavesItBe) {
  // Equal sizes keep a comparison by length alone from passing the test.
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
      // An absent file stays nullopt rather than becoming the digest of empty text, so the two
      // remain distinct.
      return bytes ? std::optional<std::string>(sha256_hex(*bytes)) : std::nullopt;
    };
    const Result<std::string, SaveRefusal> saved = save(digest_of(c.expected));
    if (c.writes) {
      ASSERT_TRUE(saved.ok());
      EXPECT_EQ(test::read_file(file()), written_text());
      EXPECT_EQ(*saved, sha256_hex(written_text()));
    } else {
      ASSERT_FALSE(saved.ok());
      // The refusal reports what is on disk now. For a file that was removed, ChangedOnDisk is
      // present but the digest inside it is nullopt.
      EXPECT_EQ(saved.error(), (SaveRefusal{ChangedOnDisk{digest_of(c.on_disk)}, {}}));
      if (c.on_disk) {
        EXPECT_EQ(test::read_file(file()), *c.on_disk);
      } else {
        EXPECT_FALSE(std::filesystem::exists(file()));
      }
    }
    // Two entries are media and videos; the third is playlist.nvl, there either from the start or
    // through the save.
    EXPECT_EQ(dir.entries().size(), c.on_disk || c.writes ? 3u : 2u) << "a temporary was left";
  }
}

TEST_F(CheckedSave, ObjectionsComeBeforeTheComparison) {
  test::write_file(file(), "another program's");
  // Both reasons to refuse hold at once, an unset start and a file that changed. Only the
  // objection comes back, so the comparison's outcome is not mixed into it.
  const Result<std::string, SaveRefusal> saved = save_playlist_file_if_unchanged(
      dir.path(), document("", {}), "bloom", sha256_hex("what was seen"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(
      saved.error(),
      (SaveRefusal{std::nullopt, {"play_start is not set — mark one item as the start item."}}));
  EXPECT_EQ(test::read_file(file()), "another program's");
}

// Another program's write, staged at one moment of a checked save through the system-call seam.
std::function<void()> racing_write;
// The exchange empties racing_write before the write runs, so it happens once however often the
// swapped call is made. A test can then see from the empty function that the moment was reached.
void race_now() {
  if (racing_write) std::exchange(racing_write, nullptr)();
}

enum class Moment {
  while_written,   // the new text is on its way to the disk
  while_compared,  // the first bytes of playlist.nvl are read, not the rest
  once_compared,   // every byte read, the rename still to come
  at_the_rename,
};

// Starts from the real system calls and swaps only those that mark the moment. The lambdas capture
// nothing and reach the staged write through the global.
detail::FileOps racing_at(Moment moment) {
  detail::FileOps ops = detail::system_file_ops();
  switch (moment) {
    case Moment::while_written:
      ops.fsync = [](int fd) {
        race_now();
        return ::fsync(fd);
      };
      break;
    case Moment::while_compared:
      ops.read = [](int fd, void* buffer, size_t size) {
        // Once the write has happened, later reads pass through at full size.
        if (!racing_write) return ::read(fd, buffer, size);
        // Two bytes first, then the write. With "seen" rewritten to "sEen", the reader has "se"
        // and goes on with "en", which adds up to the old "seen". The digest of the bytes read
        // matches although the file changed, so the save needs more than that digest to notice.
        const ssize_t n = ::read(fd, buffer, std::min<size_t>(size, 2));
        race_now();
        return n;
      };
      break;
    case Moment::once_compared:
      ops.read = [](int fd, void* buffer, size_t size) {
        const ssize_t n = ::read(fd, buffer, size);
        // read returns 0 at the end of the file, so by now every byte has been taken in and the
        // digest can no longer show the change.
        if (n == 0) race_now();
        return n;
      };
      break;
    case Moment::at_the_rename:
      // Both entries end in rename_noreplace, which fails if the target exists. The cases at this
      // moment start without a file, so one made just before the call must make it fail instead of
      // being overwritten.
      ops.rename = ops.rename_noreplace = [](const char* from, const char* to) {
        race_now();
        return detail::system_file_ops().rename_noreplace(from, to);
      };
      break;
  }
  return ops;
}

// What playlist.nvl is made to hold by the other program.
void rewrite_in_place(const std::string& file) { test::write_file(file, "sEen"); }
// Touches the file's times but not its content, which must not count as a change.
void rewrite_same_bytes(const std::string& file) { test::write_file(file, "seen"); }
// Puts a different file under the name. Where playlist.nvl is a link, the rename replaces the link
// itself and leaves its target alone.
void replace_by_rename(const std::string& file) {
  test::write_file(file + ".other", "other");
  ASSERT_EQ(::rename((file + ".other").c_str(), file.c_str()), 0);
}
void remove_it(const std::string& file) { ASSERT_EQ(::unlink(file.c_str()), 0); }
void make_it(const std::string& file) { test::write_file(file, "made"); }

// Written long ago, so that a write now shows in the file's times even where the file system's
// clock is coarse.
void age(const std::string& file) {
  // The first entry is the access time, the second the modification time.
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
}

std::optional<std::string> digest_of(const std::optional<std::string>& bytes) {
  return bytes ? std::optional<std::string>(sha256_hex(*bytes)) : std::nullopt;
}

TEST_F(CheckedSave, AnotherProgramsWriteAtAnyMomentIsFoundAndKept) {
  const struct {
    const char* name;
    bool linked;  // playlist.nvl a link to shows/main.nvl, which holds what was seen
    // False together with `linked` gives a link whose target does not exist.
    bool file_seen;
    Moment moment;
    void (*write)(const std::string& playlist);
    // Read only for refused saves; the last row, whose save goes through, leaves it empty.
    std::optional<std::string> after;  // nothing: no file
    bool refused;
  } cases[] = {
      {"rewritten in place while the text is written", false, true, Moment::while_written,
       rewrite_in_place, "sEen", true},
      {"rewritten in place while compared", false, true, Moment::while_compared, rewrite_in_place,
       "sEen", true},
      {"rewritten in place once compared", false, true, Moment::once_compared, rewrite_in_place,
       "sEen", true},
      {"replaced by a rename while compared", false, true, Moment::while_compared,
       replace_by_rename, "other", true},
      {"replaced by a rename once compared", false, true, Moment::once_compared, replace_by_rename,
       "other", true},
      {"removed once compared", false, true, Moment::once_compared, remove_it, std::nullopt, true},
      {"link swapped for a file while the text is written", true, true, Moment::while_written,
       replace_by_rename, "other", true},
      {"link swapped for a file while compared", true, true, Moment::while_compared,
       replace_by_rename, "other", true},
      {"link swapped for a file once compared", true, true, Moment::once_compared,
       replace_by_rename, "other", true},
      {"made where there was none while the text is written", false, false, Moment::while_written,
       make_it, "made", true},
      {"made where there was none at the rename", false, false, Moment::at_the_rename, make_it,
       "made", true},
      {"made at the rename where a link leads to none", true, false, Moment::at_the_rename, make_it,
       "made", true},
      {"written again with the same bytes while compared", false, true, Moment::while_compared,
       rewrite_same_bytes, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    test::write_file(root / "videos/a.mp4", "a");
    const std::string playlist = root / "playlist.nvl";
    // Where the bytes really live: behind the link if there is one.
    const std::string bytes_at = c.linked ? root / "shows/main.nvl" : playlist;
    if (c.linked) {
      ::mkdir((root / "shows").c_str(), 0755);
      ASSERT_EQ(::symlink("shows/main.nvl", playlist.c_str()), 0);
    }
    if (c.file_seen) {
      test::write_file(bytes_at, "seen");
      age(bytes_at);
    }
    const std::optional<std::string> seen =
        c.file_seen ? std::optional<std::string>("seen") : std::nullopt;

    // Captures the loop's locals by reference, so it must have run before the iteration ends; the
    // assertion after the save makes sure of that.
    racing_write = [&] { c.write(playlist); };
    const Result<std::string, SaveRefusal> saved = save_playlist_file_if_unchanged(
        root.path(), doc, "bloom", digest_of(seen), racing_at(c.moment));
    ASSERT_EQ(racing_write, nullptr) << "the other program's write never came";

    // The times moved but the bytes are those that were seen, so the save goes ahead.
    if (!c.refused) {
      ASSERT_TRUE(saved.ok()) << saved.error().messages.at(0);
      EXPECT_EQ(test::read_file(playlist), written_text());
      continue;
    }
    ASSERT_FALSE(saved.ok());
    // The digest is that of the other program's content, not of what was read before its write, so
    // the caller learns what it would overwrite.
    EXPECT_EQ(saved.error(), (SaveRefusal{ChangedOnDisk{digest_of(c.after)}, {}}));
    if (c.after) {
      EXPECT_EQ(test::read_file(playlist), *c.after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(playlist));
    }
    // What the link led to was not written either.
    if (c.linked && c.file_seen) {
      EXPECT_EQ(test::read_file(bytes_at), "seen");
    }
    // The temporary could lie beside the link or beside its target, so both folders are searched.
    for (const std::string& folder : {root.path(), root / "shows"}) {
      if (!std::filesystem::exists(folder)) continue;
      for (const std::string& name : test::TempDir::entries_of(folder)) {
        EXPECT_FALSE(name.ends_with(".tmp")) << name << " was left";
      }
    }

    // Overwriting on purpose names what the file holds now; that save goes through.
    ASSERT_TRUE(
        save_playlist_file_if_unchanged(root.path(), doc, "bloom", digest_of(c.after)).ok());
    EXPECT_EQ(test::read_file(playlist), written_text());
  }
}

TEST_F(CheckedSave, ASixtyMegabyteFileRewrittenWhileItIsComparedIsKept) {
  // 60 MiB is 62914560 bytes, below the 64 MiB limit, so the file is compared rather than refused
  // for its size.
  std::string bytes(std::size_t{60} << 20, 'x');
  test::write_file(file(), bytes);
  age(file());
  // One byte of what was read already, changed in place: the length stays, the digest of the
  // bytes read would be the old one.
  racing_write = [&] {
    const FileDescriptor out(::open(file().c_str(), O_WRONLY | O_CLOEXEC));
    // The first read took two bytes, so byte 0 was already read as 'x' when it becomes 'y'.
    ASSERT_EQ(::pwrite(out.get(), "y", 1, 0), 1);
  };
  const Result<std::string, SaveRefusal> saved =
      save(sha256_hex(bytes), racing_at(Moment::while_compared));
  ASSERT_EQ(racing_write, nullptr);
  bytes[0] = 'y';
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), (SaveRefusal{ChangedOnDisk{sha256_hex(bytes)}, {}}));
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 60 MiB strings on failure.
  EXPECT_TRUE(test::read_file(file()) == bytes) << "the other program's change was overwritten";
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"media", "playlist.nvl", "videos"}));
}

TEST_F(CheckedSave, ReadsNoMoreOfTheFileThanTheLoadWould) {
  // Sparse: reading it to its end would take hours.
  constexpr std::uint64_t huge = std::uint64_t{1} << 40;
  test::write_file(file(), "");
  // Extending a file by truncate leaves a hole, so the 1 TiB takes up next to no disk space.
  ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(huge)), 0);
  EXPECT_EQ(file_digest(file()).error(), too_large_text(huge));
  EXPECT_EQ(playlist_file_digest(dir.path()).error(), too_large_text(huge));
  // A file too large to compare is not reported as changed; the refusal holds only the message.
  EXPECT_EQ(save(sha256_hex("seen")).error(), (SaveRefusal{std::nullopt, {too_large_text(huge)}}));
  struct stat info;
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), huge);

  // One that is small when it is opened and grows without end while it is read.
  test::write_file(file(), "seen");
  const FileDescriptor in(::open(file().c_str(), O_RDONLY | O_CLOEXEC));
  // Fills each buffer completely and never reports an end, so only a limit on the bytes read can
  // stop the loop.
  const auto endless = [](int, void* buffer, size_t size) -> ssize_t {
    std::memset(buffer, 'g', size);
    return static_cast<ssize_t>(size);
  };
  // The file was four bytes long when opened, so its final size is unknown and the message is
  // built without one.
  EXPECT_EQ(descriptor_digest(in.get(), endless).error(), too_large_text(std::nullopt));
  detail::FileOps growing = detail::system_file_ops();
  growing.read = endless;
  EXPECT_EQ(save(sha256_hex("seen"), growing).error(),
            (SaveRefusal{std::nullopt, {too_large_text(std::nullopt)}}));
  EXPECT_EQ(test::read_file(file()), "seen");
}

TEST_F(CheckedSave, AFileThatCannotBeReadIsNeitherComparedNorOverwritten) {
  test::write_file(file(), "seen");
  // Since the file is writable and the folder lets a rename through, only the failed read can stop
  // this save.
  ASSERT_EQ(::chmod(file().c_str(), 0222), 0);  // writable, not readable
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::optional<std::string> outcome = test::run_unprivileged([&] {
    const Result<std::string, SaveRefusal> saved = save(sha256_hex("seen"));
    if (saved.ok()) return std::string("saved");
    // Keeps the three outcomes apart: saved, refused as changed, or refused with a message. An
    // unreadable file must not pass for a changed one.
    return saved.error().changed_on_disk ? std::string("changed") : saved.error().messages.at(0);
  });
  ::chmod(file().c_str(), 0644);
  if (!outcome) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*outcome, "Permission denied (os error 13)");
  EXPECT_EQ(test::read_file(file()), "seen");
}

TEST(ResolveFilePath, JoinsWithoutNormalising) {
  // A slash is added only where one is missing, ".." and "." stay as written, and an absolute part
  // discards what came before it. An empty path ends in "/show/./", which names the folder and so
  // cannot pass as a file.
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
  // The text is large enough for a write to be cut midway: half of it is 50000 bytes.
  const Status written =
      detail::replace_file(dir / "playlist.nvl", std::string(100000, 'n'), GetParam().ops);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), GetParam().message);
  EXPECT_EQ(test::read_file(dir / "playlist.nvl"), "old bytes");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"playlist.nvl"});
}

// Takes a plain function pointer, so only lambdas without captures fit; any state they need must
// be static or come from the descriptor.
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
                                    // The first call, at offset 0, writes half of what it is
                                    // given. From then on the offset is above 0 and each call
                                    // fails with ENOSPC, leaving a partly written temporary to be
                                    // cleaned up.
                                    return ::write(fd, data, size / 2);
                                  }),
                                  "No space left on device (os error 28)"},
                    ForcedFailure{"flush fails",
                                  [] {
                                    detail::FileOps ops = detail::system_file_ops();
                                    // The comma expression sets errno first and then yields -1, as
                                    // a failing system call would.
                                    ops.fsync = [](int) { return errno = EIO, -1; };
                                    return ops;
                                  }(),
                                  "Input/output error (os error 5)"},
                    ForcedFailure{"rename fails",
                                  [] {
                                    detail::FileOps ops = detail::system_file_ops();
                                    // Here the temporary is already complete, so this covers the
                                    // cleanup at the last step.
                                    ops.rename = [](const char*, const char*) {
                                      return errno = EXDEV, -1;
                                    };
                                    return ops;
                                  }(),
                                  "Invalid cross-device link (os error 18)"}));

TEST(ReplaceFile, ALinkNotToBeFollowedIsReplacedItself) {
  TempDir dir;
  test::write_file(dir / "elsewhere", "not ours");
  // Differs from the 0600 asked for below, so a mode copied from the link's target, or set on it,
  // would be noticed.
  ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("elsewhere", (dir / "copy").c_str()), 0);
  detail::ReplaceOptions options;
  // The opposite of what the playlist save does: the name itself is replaced and the link
  // disappears.
  options.follow_links = false;
  options.mode = 0600;
  ASSERT_TRUE(detail::replace_file(dir / "copy", "ours", detail::system_file_ops(), options).ok());
  struct stat info;
  ASSERT_EQ(::lstat((dir / "copy").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(test::read_file(dir / "copy"), "ours");
  EXPECT_EQ(test::read_file(dir / "elsewhere"), "not ours");
  ASSERT_EQ(::stat((dir / "elsewhere").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(ReplaceFile, RetriesInterruptedAndShortWrites) {
  TempDir dir;
  const std::string text(50000, 'x');
  const Status written = detail::replace_file(
      dir / "playlist.nvl", text, with_write([](int fd, const void* data, size_t size) -> ssize_t {
        // Each third call is interrupted before it writes anything, and the others take at most
        // 7000 bytes. If the rest is offered each time, 50000 bytes need eight successful writes,
        // the last of 1000, with three interruptions between them. A writer that resumed at the
        // wrong offset would produce the wrong length.
        static int calls = 0;
        if (++calls % 3 == 0) return errno = EINTR, -1;
        return ::write(fd, data, std::min<size_t>(size, 7000));
      }));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(test::read_file(dir / "playlist.nvl"), text);
}

}  // namespace
}  // namespace narvi
