/*
 * Drives UnsavedCopies against a real scratch folder and checks both what its calls return and
 * what is left on disk. Each UnsavedCopies object stands for one editor window: keep writes that
 * window's copy, read takes over one that a closed window left, and discard removes the window's
 * own. The fixture supplies the state path, and its helpers find the copy files by name, so a test
 * can spoil, age or replace them between two calls. Two parameterized suites run one test body
 * over tables of damaged copies and of unfit state folders. Where a crash or a system limit
 * matters, a forked child takes the part of the window.
 */
#include "playlist/unsaved_copies.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "core/sha256.hpp"
#include "test_support.hpp"

namespace narvi {
namespace {

using test::TempDir;

// What the page writes: compact JSON, an integer beyond 2^53, text beyond ASCII and a member the
// program does not know, all of which must come back exactly.
const std::string kDocument =
    R"({"play_start":"intrö","media_path":".","future":{"x":[1,2.5e3]},"playlist":[)"
    R"({"type":"video","id":"intrö","file":"videos/a.mp4","volume":9007199254740993,)"
    R"("serial_triggers":[{"receive":65,"jump_to":"✓"}],"time_triggers":[]}]})";
// A second document that keep accepts, short and different from kDocument, so that a read shows
// which of two keeps it got.
const std::string kOtherDocument = R"({"play_start":"","media_path":".","playlist":[]})";
// The hashed text is arbitrary. The tests need only a well-formed SHA-256 that comes back
// unchanged from a read.
const std::string kDigest = sha256_hex("playlist.nvl as loaded");

// Wall-clock time, because it is compared with the time_ms of a copy and written into the names of
// files put aside; a steady clock would share no epoch with either.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Everything here is public because the case tables further down receive the fixture by reference,
// from lambdas that are not members of it.
class UnsavedCopiesTest : public testing::Test {
 public:
  std::string state() const { return dir / "state/org.narvi.Author"; }
  // Exists only once a keep has created it. TempDir::entries_of throws on a missing folder, so a
  // test must keep something before it lists this one.
  std::string folder() const { return state() + "/unsaved"; }
  // The copies of `root` in the folder, by their names.
  std::vector<std::string> copy_names(const std::string& root) const {
    std::vector<std::string> names;
    const std::string prefix = UnsavedCopies::name_prefix_for(root);
    // Both ends of the name are tested: a copy put aside also starts with the prefix but has
    // ".unreadable-" after ".copy", and a temporary file starts with a dot. Neither counts as a
    // copy.
    for (const std::string& name : TempDir::entries_of(folder()))
      if (name.starts_with(prefix) && name.ends_with(".copy")) names.push_back(name);
    return names;
  }
  // The one copy of `root`.
  std::string copy_file(const std::string& root) const {
    const std::vector<std::string> names = copy_names(root);
    // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. The test
    // runs on after a mismatch, hence the empty string instead of an access to names[0] when
    // nothing was found.
    EXPECT_EQ(names.size(), 1u) << root;
    return names.empty() ? std::string() : folder() + "/" + names[0];
  }
  // Another window on the same state folder.
  std::unique_ptr<UnsavedCopies> window(std::string version = {}) const {
    // The callback holds a pointer to the fixture, so a window must not outlive the test that made
    // it. Destroying the returned pointer is how a test closes the window.
    return std::make_unique<UnsavedCopies>([this] { return Result<std::string>(state()); },
                                           std::move(version));
  }
  // Keeps `document` from a window that then ends, as a crashed one does.
  void keep_and_end(const std::string& root, const std::string& document,
                    const std::optional<std::string>& digest = kDigest) const {
    // The window is a temporary and is gone at the end of this statement, while the file stays.
    // That is what lets another window in the same process be offered the copy right afterwards.
    const Status kept = window()->keep(root, digest, document);
    ASSERT_TRUE(kept.ok()) << kept.error();
  }
  // Declared before `copies` and so destroyed after it: the window lets go of its files before the
  // folder around them is removed.
  TempDir dir;
  UnsavedCopies copies{[this] { return Result<std::string>(state()); }};
};

// Covers the round trip: three keeps under two folders leave two files, and a read gives back the
// exact bytes, the digest or its absence, and a time between the clock readings taken around the
// keeps.
TEST_F(UnsavedCopiesTest, KeepsTheDocumentExactlyForItsPlayRootAlone) {
  EXPECT_FALSE(copies.holds_any());
  const std::int64_t before = now_ms();
  ASSERT_TRUE(copies.keep("/shows/a/", kDigest, kOtherDocument).ok());
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());  // the same folder: replaces it
  ASSERT_TRUE(copies.keep("/shows/c", std::nullopt, kOtherDocument).ok());
  const std::int64_t after = now_ms();
  EXPECT_TRUE(copies.holds_any());

  const Result<std::optional<UnsavedCopy>> a = copies.read("/shows/a");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(a->has_value());
  EXPECT_EQ((*a)->play_root, "/shows/a");
  EXPECT_EQ((*a)->document, kDocument);
  EXPECT_EQ((*a)->digest, kDigest);
  EXPECT_GE((*a)->time_ms, before);
  EXPECT_LE((*a)->time_ms, after);
  // A third spelling of the same folder finds the same copy. The play_root that comes back is the
  // spelling the caller passed, not the one used when the copy was kept.
  const Result<std::optional<UnsavedCopy>> slash = copies.read("/shows//a/.");
  ASSERT_TRUE(slash.ok() && slash->has_value());
  EXPECT_EQ((*slash)->document, kDocument);
  EXPECT_EQ((*slash)->play_root, "/shows//a/.");
  const Result<std::optional<UnsavedCopy>> c = copies.read("/shows/c");
  ASSERT_TRUE(c.ok() && c->has_value());
  EXPECT_EQ((*c)->document, kOtherDocument);
  EXPECT_EQ((*c)->digest, std::nullopt);
  EXPECT_EQ(copies.read("/shows/b").value(), std::nullopt);

  // One file per play-root, the user's alone, in folders that are the user's alone.
  EXPECT_EQ(TempDir::entries_of(folder()).size(), 2u);
  // The first element names std::pair so that the list's type can be deduced; the braced ones
  // after it convert to that type. The mask 07777 includes the set-id and sticky bits, so an extra
  // bit there fails the test as well.
  for (const auto& [path, mode] :
       {std::pair{copy_file("/shows/a"), 0600u}, {folder(), 0700u}, {state(), 0700u}}) {
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 07777, mode) << path;
  }
}

TEST_F(UnsavedCopiesTest, DiscardRemovesTheCopyOfOnePlayRoot) {
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());
  ASSERT_TRUE(copies.keep("/shows/b", kDigest, kDocument).ok());
  ASSERT_TRUE(copies.discard("/shows/a").ok());
  ASSERT_TRUE(copies.discard("/shows/a").ok());  // nothing left to remove is no failure
  EXPECT_EQ(copies.read("/shows/a").value(), std::nullopt);
  EXPECT_TRUE(copies.read("/shows/b").value().has_value());
  EXPECT_TRUE(copies.holds_any());
  ASSERT_TRUE(copies.discard("/shows/b").ok());
  EXPECT_FALSE(copies.holds_any());
  // The folder itself outlives its last copy; had discard removed it, this listing would throw.
  EXPECT_TRUE(TempDir::entries_of(folder()).empty());
}

// holds_any speaks for one window, not for the folder: it stays false with a copy lying on disk
// and turns true once read has taken that copy over.
TEST_F(UnsavedCopiesTest, ACopyFoundOnDiskCountsAsHeld) {
  keep_and_end("/shows/a", kDocument);
  EXPECT_FALSE(copies.holds_any());
  ASSERT_TRUE(copies.read("/shows/a").value().has_value());
  EXPECT_TRUE(copies.holds_any());
}

// The second keep is made to fail by opening the folder to everyone, which is refused by a check
// of the mode and so works for root too. The first copy is still on disk then, but holds_any must
// drop to false because that copy is out of date. A later keep that succeeds turns it true again.
TEST_F(UnsavedCopiesTest, AFailedKeepIsNeverToldAsKept) {
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());
  EXPECT_TRUE(copies.holds_any());
  ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
  EXPECT_FALSE(copies.keep("/shows/a", kDigest, kOtherDocument).ok());
  EXPECT_FALSE(copies.holds_any()) << "the copy on disk lacks the latest changes";
  ASSERT_EQ(::chmod(folder().c_str(), 0700), 0);
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kOtherDocument).ok());
  EXPECT_TRUE(copies.holds_any());
}

TEST_F(UnsavedCopiesTest, RefusesACopyLargerThanAReadTakes) {
  std::string huge = R"({"play_start":"","media_path":".","x":")";
  // One byte over the limit. The padding runs on inside a string that is never closed, so the text
  // is not valid JSON either; the expected error is about size, which means the size has to be
  // checked before the document is parsed.
  huge.resize(kMaxKeptDocumentBytes + 1, 'x');
  const Status kept = copies.keep("/shows/a", kDigest, huge);
  ASSERT_FALSE(kept.ok());
  // The two sizes are rounded so that a single byte too many reads as 96 against 95 and not as two
  // equal numbers.
  EXPECT_EQ(kept.error(),
            "the show is too large to keep a copy of (96 MB; a copy holds at most 95 MB)");
  EXPECT_FALSE(copies.holds_any());
}

// Each case breaks one thing: unquoted keys, text after the end of the JSON, a missing field of an
// item or of the document, a malformed digest. All run against the same earlier copy, so the read
// at the end shows that no refusal touched it.
TEST_F(UnsavedCopiesTest, RefusesWhatTheEditorCouldNotOpenAgainAndKeepsTheCopyBefore) {
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());
  const struct {
    std::string document;
    std::optional<std::string> digest;
    std::string error;
  } cases[] = {
      {"{play_start: '', media_path: '.', playlist: []}", kDigest,
       "the document is not one the editor can open again: it is not JSON"},
      {R"({"play_start":"","media_path":".","playlist":[]} x)", kDigest,
       "the document is not one the editor can open again: it is not JSON"},
      {R"({"play_start":"","media_path":".","playlist":[{"type":"image","file":"i.png",)"
       R"("serial_triggers":[],"time_triggers":[]}]})",
       kDigest, "the document is not one the editor can open again: missing field `id`"},
      {R"({"play_start":"","playlist":[]})", kDigest,
       "the document is not one the editor can open again: missing field `media_path`"},
      {R"({"play_start":"","media_path":".","playlist":[{"type":"image","id":"i","file":"i.png",)"
       R"("time_triggers":[]}]})",
       kDigest,
       "the document is not one the editor can open again: missing field `serial_triggers`"},
      {kDocument, "not a digest", "the digest is not a SHA-256 in hexadecimal"},
  };
  for (const auto& c : cases) {
    const Status kept = copies.keep("/shows/a", c.digest, c.document);
    ASSERT_FALSE(kept.ok()) << c.document;
    EXPECT_EQ(kept.error(), c.error);
  }
  EXPECT_EQ(copies.read("/shows/a").value()->document, kDocument);
}

// With no state path, keep passes the callback's error on, since the user's changes are not
// stored. A read reports that there is no copy instead of failing, and a discard has nothing to do
// and succeeds.
TEST_F(UnsavedCopiesTest, NoStateFolderKeepsNothingAndHoldsNothing) {
  UnsavedCopies nowhere([] { return Result<std::string>(fail("unknown path")); });
  EXPECT_EQ(nowhere.keep("/shows/a", kDigest, kDocument).error(), "unknown path");
  EXPECT_EQ(nowhere.read("/shows/a").value(), std::nullopt);
  EXPECT_TRUE(nowhere.discard("/shows/a").ok());  // this window kept nothing
}

// A copy's file as keep writes it: its description line, then the document.
std::string copy_text(const std::string& root, const std::string& document,
                      const std::string& format = "\"narvi-author unsaved copy\"",
                      const std::string& version = "1") {
  // `format` and `version` are pasted in as raw JSON, so a string needs its own quotes, and `root`
  // is not escaped. Length and hash are computed from the document given, so a file built here
  // gets past the damage checks and fails, if at all, for the one thing its case changed.
  return "{\"format\":" + format + ",\"version\":" + version + ",\"play_root\":\"" + root +
         "\",\"time\":1700000000000,\"digest\":null,\"document_bytes\":" +
         std::to_string(document.size()) + ",\"document_sha256\":\"" + sha256_hex(document) +
         "\"}\n" + document;
}

// One way to ruin a kept copy. `spoil` gets the path of the finished file after its window has
// closed, and `reason` is the text that the error must carry between its parentheses.
struct Unreadable {
  std::string name;
  std::function<void(const std::string& file)> spoil;
  std::string reason;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class UnreadableCopy : public UnsavedCopiesTest, public testing::WithParamInterface<Unreadable> {};

// The rule under test is that a copy which cannot be read is renamed and never deleted, that the
// error names the new place, and that the play-root is free for a new copy afterwards.
TEST_P(UnreadableCopy, IsMovedAsideNeverRemovedAndTheUserIsTold) {
  keep_and_end("/shows/a", kDocument);
  const std::string file = copy_file("/shows/a");
  GetParam().spoil(file);
  std::string spoiled;
  struct stat info;
  // lstat, so that a link is seen as a link and its target is not read. For a link, a folder or an
  // empty file `spoiled` stays empty, and the comparison of contents further down is skipped.
  if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) spoiled = test::read_file(file);

  const Result<std::optional<UnsavedCopy>> read = copies.read("/shows/a");
  ASSERT_FALSE(read.ok());
  const std::vector<std::string> entries = TempDir::entries_of(folder());
  ASSERT_EQ(entries.size(), 1u);
  const std::string aside = folder() + "/" + entries[0];
  // The substr strips the folder and its slash, leaving the old file name, which must survive in
  // front of the suffix so that a user can tell which copy was put aside.
  EXPECT_TRUE(entries[0].starts_with(file.substr(folder().size() + 1) + ".unreadable-"));
  EXPECT_EQ(read.error(), "The unsaved changes kept for this play-root could not be read (" +
                              GetParam().reason + "). The copy was moved to " + aside + ".");
  if (!spoiled.empty()) {
    EXPECT_EQ(test::read_file(aside), spoiled);
  }
  EXPECT_FALSE(copies.holds_any());

  // Nothing is offered any more; a new copy is kept beside the one put aside.
  EXPECT_EQ(copies.read("/shows/a").value(), std::nullopt);
  // The file put aside must not stand in the way of keeping: the folder then holds two entries,
  // the old one under its new name and the fresh copy.
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());
  EXPECT_EQ(TempDir::entries_of(folder()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableCopy,
    testing::Values(
        Unreadable{"cut short",
                   [](const std::string& file) {
                     // Drops the last byte, so the document is one byte shorter than the length
                     // its description states.
                     const std::string text = test::read_file(file);
                     test::write_file(file, text.substr(0, text.size() - 1));
                   },
                   "it is cut short or damaged"},
        Unreadable{"cut inside its description",
                   [](const std::string& file) {
                     // Forty bytes end inside the description, before its newline, so there is no
                     // complete line to parse.
                     test::write_file(file, test::read_file(file).substr(0, 40));
                   },
                   "it is not a copy this program wrote, or it is damaged"},
        Unreadable{"one byte of the document changed",
                   [](const std::string& file) {
                     std::string text = test::read_file(file);
                     // The length stays right and only the hash can tell. The document ends in
                     // []}]} and so the fifth byte from the end is '[' (0x5B), which becomes 'Z'
                     // (0x5A). That breaks the JSON as well, yet the expected reason is damage, so
                     // the hash must be checked before the document is parsed.
                     text[text.size() - 5] ^= 0x01;
                     test::write_file(file, text);
                   },
                   "it is damaged"},
        Unreadable{"empty", [](const std::string& file) { test::write_file(file, ""); },
                   "it is not a copy this program wrote, or it is damaged"},
        Unreadable{"binary junk",
                   [](const std::string& file) {
                     // The explicit length is needed because the first byte is NUL; built from the
                     // literal alone, the string would be empty.
                     test::write_file(file, std::string("\x00\xff\xfe\n{", 5));
                   },
                   "it is not a copy this program wrote, or it is damaged"},
        Unreadable{"another program's file",
                   [](const std::string& file) {
                     test::write_file(file, copy_text("/shows/a", kDocument, "\"something else\""));
                   },
                   "it is not a copy this program wrote"},
        Unreadable{"a format no version wrote",
                   [](const std::string& file) {
                     // A format number below the current one is moved aside like any unreadable
                     // copy. A higher one is treated differently:
                     // ANewerVersionsCopyStaysWhereItIsAndSaysWhichVersionWroteIt expects that
                     // file to stay in place.
                     test::write_file(file, copy_text("/shows/a", kDocument,
                                                      "\"narvi-author unsaved copy\"", "0"));
                   },
                   "it was written in another format, by another version of this program"},
        Unreadable{"a link in its place",
                   [](const std::string& file) {
                     ::unlink(file.c_str());
                     // The target plays no part in the result: symlink does not check it, and the
                     // copy must be refused for being a link, whatever it points to.
                     ASSERT_EQ(::symlink("/etc/hostname", file.c_str()), 0);
                   },
                   "it is a link, not a file"},
        Unreadable{"another play-root's copy",
                   [](const std::string& file) {
                     // A sound copy under the wrong name. The play-root in the description has to
                     // be compared with the one asked for, or the changes of one show would be
                     // offered in another.
                     test::write_file(file, copy_text("/shows/b", kDocument));
                   },
                   "it belongs to another play-root, /shows/b"},
        Unreadable{"a document the editor cannot open",
                   [](const std::string& file) {
                     // Length and hash match here, so the read gets as far as the document itself
                     // and fails on the type of `playlist`, an object where a list belongs.
                     test::write_file(file, copy_text("/shows/a", R"({"playlist":{}})"));
                   },
                   "it does not hold a playlist the editor can open: invalid type: map, "
                   "expected a sequence"},
        Unreadable{"a folder in its place",
                   [](const std::string& file) {
                     ::unlink(file.c_str());
                     ::mkdir(file.c_str(), 0700);
                   },
                   "it is not a file"}));

// The state folder as it may be found: each odd one holds no copy to offer (also not one planted
// there) and fails a keep with a text that says what is wrong with it.
struct OddFolder {
  std::string name;
  // Runs after a copy has been kept, so the folders exist and can be replaced, given away or
  // opened to others.
  std::function<void(const UnsavedCopiesTest& t)> make;
  std::string path;  // below the test's folder
  // The rest of the error: a failed keep must say the full path, a space and then this text.
  std::string what;
};
void PrintTo(const OddFolder& c, std::ostream* os) { *os << c.name; }

class OddStateFolder : public UnsavedCopiesTest, public testing::WithParamInterface<OddFolder> {};

TEST_P(OddStateFolder, HoldsNoCopyAndFailsAKeepWithItsReason) {
  // A copy of another window is there before the folder goes wrong, where it can be.
  keep_and_end("/shows/a", kDocument);
  // Looked up and read before the folder is changed, because afterwards this path may lead through
  // a file or a link.
  const std::string planted = copy_file("/shows/a");
  const std::string planted_text = test::read_file(planted);
  GetParam().make(*this);

  const Result<std::optional<UnsavedCopy>> read = copies.read("/shows/a");
  ASSERT_TRUE(read.ok()) << read.error();
  // An unfit folder counts as having no copy, even where the planted one still lies in it
  // untouched. Only keep reports the reason, as there the user's changes would be lost.
  EXPECT_EQ(*read, std::nullopt);
  const Status kept = copies.keep("/shows/a", kDigest, kOtherDocument);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), dir / GetParam().path + " " + GetParam().what);
  EXPECT_FALSE(copies.holds_any());
  // Nothing was moved or written where the folder's path leads.
  struct stat info;
  // Holds for the cases that leave a real folder in place, those with a changed owner or mode.
  // Where the folder or its parent became a file or a link, lstat finds no folder here and the
  // planted copy is no longer at its path.
  if (::lstat(folder().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    EXPECT_EQ(test::read_file(planted), planted_text);
    EXPECT_EQ(TempDir::entries_of(folder()).size(), 1u);
  }
  // Exists only in the two link cases. An entry in it would mean that keep had followed the link
  // and created something behind it.
  if (std::filesystem::exists(dir / "elsewhere")) {
    EXPECT_EQ(TempDir::entries_of(dir / "elsewhere").size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddStateFolder,
    testing::Values(
        OddFolder{"a file at the state folder's parent",
                  [](const UnsavedCopiesTest& t) {
                    std::filesystem::remove_all(t.dir / "state");
                    test::write_file(t.dir / "state", "not a folder");
                  },
                  "state", "is not a folder"},
        OddFolder{"a file at the copies' folder",
                  [](const UnsavedCopiesTest& t) {
                    std::filesystem::remove_all(t.folder());
                    test::write_file(t.folder(), "not a folder");
                  },
                  "state/org.narvi.Author/unsaved", "is not a folder"},
        OddFolder{"a link at the copies' folder",
                  [](const UnsavedCopiesTest& t) {
                    // The real folder has to go first, since symlink fails when the name is taken.
                    std::filesystem::remove_all(t.folder());
                    ::mkdir((t.dir / "elsewhere").c_str(), 0700);
                    ::symlink((t.dir / "elsewhere").c_str(), t.folder().c_str());
                  },
                  "state/org.narvi.Author/unsaved", "is a link, and links are not followed there"},
        OddFolder{"a link at the program's state folder",
                  [](const UnsavedCopiesTest& t) {
                    // Renamed instead of removed, so the copy lives on under "moved" while the old
                    // name becomes a link to an empty folder.
                    std::filesystem::rename(t.state(), t.dir / "moved");
                    ::mkdir((t.dir / "elsewhere").c_str(), 0700);
                    ::symlink((t.dir / "elsewhere").c_str(), t.state().c_str());
                  },
                  "state/org.narvi.Author", "is a link, and links are not followed there"},
        OddFolder{"the copies' folder of another user",
                  [](const UnsavedCopiesTest& t) {
                    // The offset makes the new owner differ from whoever runs the test: for root,
                    // 0 + 4242 gives 4242. Giving a folder away takes privileges on Linux, and the
                    // assertion reports a refusal at this step.
                    ASSERT_EQ(::chown(t.folder().c_str(), ::geteuid() + 4242, ::getegid()), 0);
                  },
                  "state/org.narvi.Author/unsaved", "belongs to another user"},
        OddFolder{"the program's state folder of another user",
                  [](const UnsavedCopiesTest& t) {
                    ASSERT_EQ(::chown(t.state().c_str(), ::geteuid() + 4242, ::getegid()), 0);
                  },
                  "state/org.narvi.Author", "belongs to another user"},
        OddFolder{"the copies' folder open to everyone",
                  [](const UnsavedCopiesTest& t) { ::chmod(t.folder().c_str(), 0777); },
                  "state/org.narvi.Author/unsaved",
                  "may be changed by other users (its permissions are 0777)"},
        OddFolder{"the program's state folder open to its group",
                  [](const UnsavedCopiesTest& t) { ::chmod(t.state().c_str(), 0770); },
                  "state/org.narvi.Author",
                  "may be changed by other users (its permissions are 0770)"}));

TEST_F(UnsavedCopiesTest, ALinkAtACopysNameIsMovedAsideAndItsTargetLeftAlone) {
  keep_and_end("/shows/a", kDocument);
  const std::string file = copy_file("/shows/a");
  const std::string target = dir.file("theirs.txt", "someone's file");
  // Set explicitly so that the umask has no say, and different from the 0600 of a copy: a chmod
  // that went through the link would show in the mode check below.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ::unlink(file.c_str());
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);

  EXPECT_FALSE(copies.read("/shows/a").ok());
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kOtherDocument).ok());
  EXPECT_EQ(test::read_file(target), "someone's file");
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // The link may remain under its ".unreadable-" name, but what bears the name of a copy must be a
  // regular file, so keep cannot have written through a link.
  for (const std::string& name : TempDir::entries_of(folder())) {
    ASSERT_EQ(::lstat((folder() + "/" + name).c_str(), &info), 0);
    if (name.ends_with(".copy")) {
      EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    }
  }
}

// All the windows live in this one process, so the hold on a copy has to tell UnsavedCopies
// objects apart, not just processes. Three keeps from two windows leave two files, because each
// window writes over its own.
TEST_F(UnsavedCopiesTest, TwoWindowsOnOnePlayRootKeepAndRemoveTheirOwnCopies) {
  auto a = window();
  auto b = window();
  ASSERT_TRUE(a->keep("/shows/a", kDigest, kDocument).ok());
  ASSERT_TRUE(b->keep("/shows/a", kDigest, kOtherDocument).ok());
  ASSERT_TRUE(a->keep("/shows/a", kDigest, kDocument).ok());  // replaces a's own only
  EXPECT_EQ(copy_names("/shows/a").size(), 2u);

  // Both windows are open: neither copy is offered to a third.
  EXPECT_EQ(copies.read("/shows/a").value(), std::nullopt);
  // A window's removal takes its own copy only.
  ASSERT_TRUE(b->discard("/shows/a").ok());
  ASSERT_EQ(copy_names("/shows/a").size(), 1u);
  EXPECT_EQ(copies.read("/shows/a").value(), std::nullopt);

  // Once a's window is gone, its copy is offered, and reading it makes it the reader's.
  a.reset();
  const Result<std::optional<UnsavedCopy>> taken = copies.read("/shows/a");
  ASSERT_TRUE(taken.ok() && taken->has_value());
  EXPECT_EQ((*taken)->document, kDocument);
  // The fixture's window took the copy over by reading it, so a fresh window finds nothing on
  // offer although the file is still there.
  EXPECT_EQ(window()->read("/shows/a").value(), std::nullopt) << "offered to two windows";
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kOtherDocument).ok());
  EXPECT_EQ(copy_names("/shows/a").size(), 1u) << "the restored copy is not written in place";
  ASSERT_TRUE(copies.discard("/shows/a").ok());
  EXPECT_TRUE(copy_names("/shows/a").empty());
}

TEST_F(UnsavedCopiesTest, AfterSeveralCrashesTheNewestIsOfferedAndNoneIsLost) {
  // Kept in this order, so the index grows with time: 2 is the newest and 0 the oldest.
  const std::string documents[3] = {kOtherDocument, kDocument,
                                    R"({"play_start":"","media_path":"m","playlist":[]})"};
  for (const std::string& document : documents) {
    keep_and_end("/shows/a", document);
    // Apart by more than any file system's time stamps.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(copy_names("/shows/a").size(), 3u);
  // Each opening is offered the newest left, and its Discard removes that one alone; an opening
  // that crashes in turn leaves it for the next.
  const struct {
    int offered;
    bool discards;
    std::size_t left;
  } openings[] = {{2, true, 2}, {1, false, 2}, {1, true, 1}, {0, true, 0}};
  // Traced through the table: the first opening is offered 2 and discards it, leaving two files;
  // the second is offered 1 and ends without discarding, so two remain; the third is offered 1
  // again and discards it; the fourth gets 0 and empties the list. `window_now` ends with each
  // pass, which frees an undiscarded copy for the next.
  for (const auto& opening : openings) {
    auto window_now = window();
    const Result<std::optional<UnsavedCopy>> offered = window_now->read("/shows/a");
    ASSERT_TRUE(offered.ok() && offered->has_value()) << opening.offered;
    EXPECT_EQ((*offered)->document, documents[opening.offered]);
    if (opening.discards) {
      ASSERT_TRUE(window_now->discard("/shows/a").ok());
    }
    EXPECT_EQ(copy_names("/shows/a").size(), opening.left);
  }
  EXPECT_EQ(copies.read("/shows/a").value(), std::nullopt);
}

// The lock belongs to the process: a window killed while it holds its copy lets go of it.
TEST_F(UnsavedCopiesTest, AKilledWindowsCopyIsOfferedAndALiveOnesIsNot) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UnsavedCopies own([this] { return Result<std::string>(state()); });
    const bool kept = own.keep("/shows/a", kDigest, kDocument).ok();
    (void)!::write(ready[1], kept ? "k" : "f", 1);
    // Keeps `own` alive, and with it the hold on the copy, until the kill. The loop is there
    // because pause returns after a handled signal; the child must never run on into the rest of
    // the test.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char kept = 0;
  // Blocks until the child has finished its keep, so the next read cannot run too early. The
  // parent closed its own write end first: if the child died without writing, this read would
  // return 0 instead of waiting forever.
  ASSERT_EQ(::read(ready[0], &kept, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(kept, 'k');
  EXPECT_EQ(copies.read("/shows/a").value(), std::nullopt) << "a live window's copy was offered";
  EXPECT_EQ(copy_names("/shows/a").size(), 1u);

  ::kill(child, SIGKILL);
  int status = 0;
  // kill only sends the signal. Once the child has been reaped it is certain that the process, and
  // whatever it held, is gone.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const Result<std::optional<UnsavedCopy>> offered = copies.read("/shows/a");
  ASSERT_TRUE(offered.ok() && offered->has_value());
  EXPECT_EQ((*offered)->document, kDocument);
}

TEST_F(UnsavedCopiesTest, ACopyIsFoundByItsFolderAndToldWhenAnotherFolderIsThere) {
  const std::string show = dir.dir("shows/a");
  dir.link("shows/link", show);
  keep_and_end(show + "/", kDocument);
  for (const std::string& spelling : {show, show + "//.", dir / "shows/link"}) {
    // A new window for each spelling, closed at the end of the pass; if it stayed open it would
    // hold the copy and the next spelling would be offered nothing.
    auto opening = window();
    const Result<std::optional<UnsavedCopy>> offered = opening->read(spelling);
    ASSERT_TRUE(offered.ok() && offered->has_value()) << spelling;
    EXPECT_FALSE((*offered)->other_folder) << spelling;
  }
  // Another folder at the same path, as another drive mounted there.
  std::filesystem::rename(show, dir / "shows/first");
  // The first folder was renamed and still exists, so this one is certain to be a different
  // folder; after a removal, a file system might give the new one the same inode number.
  dir.dir("shows/a");
  const Result<std::optional<UnsavedCopy>> offered = copies.read(show);
  ASSERT_TRUE(offered.ok() && offered->has_value());
  EXPECT_TRUE((*offered)->other_folder);
  EXPECT_EQ((*offered)->document, kDocument);
}

TEST_F(UnsavedCopiesTest, ANewerVersionsCopyStaysWhereItIsAndSaysWhichVersionWroteIt) {
  keep_and_end("/shows/a", kOtherDocument);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string newer =
      folder() + "/" + UnsavedCopies::name_prefix_for("/shows/a") + "-00000000000000ff.copy";
  // Builds a sound copy in format 2, then puts the program's version in right after the opening
  // brace, so that the message has a version to name.
  std::string text = copy_text("/shows/a", kDocument, "\"narvi-author unsaved copy\"", "2");
  text.insert(1, "\"program\":\"9.1.0\",");
  test::write_file(newer, text);

  // An older copy that can be read is offered all the same; the newer one is told when alone.
  auto older = window("1.0.0");
  const Result<std::optional<UnsavedCopy>> offered = older->read("/shows/a");
  ASSERT_TRUE(offered.ok() && offered->has_value()) << offered.error();
  EXPECT_EQ((*offered)->document, kOtherDocument);
  ASSERT_TRUE(older->discard("/shows/a").ok());
  // Two openings, to show that the first one neither moved nor changed the file: the second must
  // get the same message with the same path.
  for (int opening = 0; opening < 2; ++opening) {
    const Result<std::optional<UnsavedCopy>> read = window("1.0.0")->read("/shows/a");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(),
              "The unsaved changes kept for this play-root were written by version 9.1.0 of this "
              "program, which is newer than this one (1.0.0), and cannot be read here. They stay "
              "at " +
                  newer + "; open the play-root with that version to get them back.");
    EXPECT_EQ(test::read_file(newer), text);
    EXPECT_EQ(TempDir::entries_of(folder()).size(), 1u);
  }
}

TEST_F(UnsavedCopiesTest, WhatNoWindowWillReadAgainIsSweptAfterThirtyDays) {
  // Sets the time stamps of the file back by whole days. AT_SYMLINK_NOFOLLOW applies the change to
  // the name itself, even if that is a link.
  const auto age = [](const std::string& file, int days) {
    const timespec then{::time(nullptr) - days * 24 * 3600, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
  };
  keep_and_end("/shows/old", kDocument);
  keep_and_end("/shows/recent", kDocument);
  keep_and_end("/shows/opened", kDocument);
  auto live = window();
  ASSERT_TRUE(live->keep("/shows/live", kDigest, kDocument).ok());
  const std::string old = copy_file("/shows/old"), recent = copy_file("/shows/recent"),
                    opened = copy_file("/shows/opened"), held = copy_file("/shows/live");
  // Only `old` should go among the copies: `recent` is within the thirty days, `opened` belongs to
  // the play-root about to be read, and `held` is in use by a window that is still open.
  age(old, 31);
  age(recent, 29);
  age(opened, 31);
  age(held, 31);
  const std::string name = old.substr(folder().size() + 1);
  // 64 bits are needed: 31 days are 2,678,400,000 ms, more than a 32-bit int holds.
  const std::int64_t day_ms = 24 * 3600 * 1000;
  // These files are written just now, so their time stamps are fresh. That this one must still go
  // shows that the age of a file put aside is taken from the milliseconds in its name.
  const std::string aside_old =
      folder() + "/" + name + ".unreadable-" + std::to_string(now_ms() - 31 * day_ms);
  // The "-2" after the time must not upset the reading of the name: at 29 days the file has to
  // stay.
  const std::string aside_recent =
      folder() + "/" + name + ".unreadable-" + std::to_string(now_ms() - 29 * day_ms) + "-2";
  // A leftover temporary file, also written just now and yet missing from the expected list, so it
  // goes without waiting for thirty days.
  const std::string stale = folder() + "/." + name + ".0123456789ab.tmp";
  for (const std::string& file : {aside_old, aside_recent, stale}) test::write_file(file, "x");
  ::chmod(folder().c_str(), 0700);

  // The first opening sweeps, and the play-root it opens is not swept.
  const Result<std::optional<UnsavedCopy>> offered = copies.read("/shows/opened");
  ASSERT_TRUE(offered.ok() && offered->has_value());
  std::vector<std::string> left;
  for (const std::string& file : TempDir::entries_of(folder()))
    left.push_back(folder() + "/" + file);
  std::vector<std::string> expected = {recent, opened, held, aside_recent};
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// A failure of the system that may pass (here too many open files) moves nothing: the copy is
// offered once the system reads again.
TEST_F(UnsavedCopiesTest, AFailureOfTheSystemMovesNothing) {
  keep_and_end("/shows/a", kDocument);
  const std::string file = copy_file("/shows/a");
  // The limit is lowered in a child so that the parent keeps its descriptors, and its own `copies`
  // stays unused for the read at the end.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit few{16, 16};
    ::setrlimit(RLIMIT_NOFILE, &few);
    // Uses up the descriptors that are left, so that the first file or folder the read tries to
    // open fails.
    while (::dup(0) >= 0) {
    }
    const Result<std::optional<UnsavedCopy>> read = copies.read("/shows/a");
    // The child can only answer through its exit status. It leaves by _exit, which skips
    // destructors; otherwise its copy of the fixture could remove the scratch folder the parent
    // still needs.
    const bool told = !read.ok() && read.error().find("Too many open files") != std::string::npos;
    ::_exit(told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure was not told";
  // The same name as before, so the copy was neither put aside nor replaced because of a passing
  // failure.
  EXPECT_EQ(copy_file("/shows/a"), file);
  const Result<std::optional<UnsavedCopy>> read = copies.read("/shows/a");
  ASSERT_TRUE(read.ok() && read->has_value());
}

}  // namespace
}  // namespace narvi
