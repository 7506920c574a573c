#include "playlist/unsaved_copies.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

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
const std::string kOtherDocument = R"({"play_start":"","media_path":".","playlist":[]})";
const std::string kDigest = sha256_hex("playlist.nvl as loaded");

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class UnsavedCopiesTest : public testing::Test {
 protected:
  std::string state() const { return dir / "state/org.narvi.Author"; }
  std::string copy_file(const std::string& root) const {
    return UnsavedCopies::file_for(state(), root);
  }
  std::string folder() const { return state() + "/unsaved"; }
  TempDir dir;
  UnsavedCopies copies{[this] { return Result<std::string>(state()); }};
};

TEST_F(UnsavedCopiesTest, KeepsTheDocumentExactlyForItsPlayRootAlone) {
  EXPECT_FALSE(copies.holds_any());
  const std::int64_t before = now_ms();
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kOtherDocument).ok());
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());             // replaces the first
  ASSERT_TRUE(copies.keep("/shows/a/", std::nullopt, kOtherDocument).ok());  // another text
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
  const Result<std::optional<UnsavedCopy>> slash = copies.read("/shows/a/");
  ASSERT_TRUE(slash.ok() && slash->has_value());
  EXPECT_EQ((*slash)->document, kOtherDocument);
  EXPECT_EQ((*slash)->digest, std::nullopt);
  EXPECT_EQ(copies.read("/shows/b").value(), std::nullopt);

  // One file per play-root, the user's alone, in folders that are the user's alone.
  EXPECT_EQ(TempDir::entries_of(folder()).size(), 2u);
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
  EXPECT_TRUE(TempDir::entries_of(folder()).empty());
}

TEST_F(UnsavedCopiesTest, ACopyFoundOnDiskCountsAsHeld) {
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());
  UnsavedCopies after_restart([this] { return Result<std::string>(state()); });
  EXPECT_FALSE(after_restart.holds_any());
  ASSERT_TRUE(after_restart.read("/shows/a").value().has_value());
  EXPECT_TRUE(after_restart.holds_any());
}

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

TEST_F(UnsavedCopiesTest, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
  test::write_file(dir / "state", "a file where the folder should be");
  const Status kept = copies.keep("/shows/a", kDigest, kDocument);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), "Not a directory (os error 20)");
  UnsavedCopies nowhere([] { return Result<std::string>(fail("unknown path")); });
  EXPECT_EQ(nowhere.keep("/shows/a", kDigest, kDocument).error(), "unknown path");
  EXPECT_EQ(nowhere.read("/shows/a").value(), std::nullopt);
  EXPECT_EQ(nowhere.discard("/shows/a").error(), "unknown path");
}

// A copy's file as keep writes it: its description line, then the document.
std::string copy_text(const std::string& root, const std::string& document,
                      const std::string& format = "\"narvi-author unsaved copy\"",
                      const std::string& version = "1") {
  return "{\"format\":" + format + ",\"version\":" + version + ",\"play_root\":\"" + root +
         "\",\"time\":1700000000000,\"digest\":null,\"document_bytes\":" +
         std::to_string(document.size()) + ",\"document_sha256\":\"" + sha256_hex(document) +
         "\"}\n" + document;
}

struct Unreadable {
  std::string name;
  std::function<void(const std::string& file)> spoil;
  std::string reason;
};
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

class UnreadableCopy : public UnsavedCopiesTest, public testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableCopy, IsMovedAsideNeverRemovedAndTheUserIsTold) {
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());
  const std::string file = copy_file("/shows/a");
  GetParam().spoil(file);
  std::string spoiled;
  struct stat info;
  if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) spoiled = test::read_file(file);

  const Result<std::optional<UnsavedCopy>> read = copies.read("/shows/a");
  ASSERT_FALSE(read.ok());
  const std::vector<std::string> entries = TempDir::entries_of(folder());
  ASSERT_EQ(entries.size(), 1u);
  const std::string aside = folder() + "/" + entries[0];
  EXPECT_TRUE(entries[0].starts_with(file.substr(folder().size() + 1) + ".unreadable-"));
  EXPECT_EQ(read.error(), "The unsaved changes kept for this play-root could not be read (" +
                              GetParam().reason + "). The copy was moved to " + aside + ".");
  if (!spoiled.empty()) {
    EXPECT_EQ(test::read_file(aside), spoiled);
  }
  EXPECT_FALSE(copies.holds_any());

  // Nothing is offered any more; a new copy is kept beside the one put aside.
  EXPECT_EQ(copies.read("/shows/a").value(), std::nullopt);
  ASSERT_TRUE(copies.keep("/shows/a", kDigest, kDocument).ok());
  EXPECT_EQ(TempDir::entries_of(folder()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableCopy,
    testing::Values(
        Unreadable{"cut short",
                   [](const std::string& file) {
                     const std::string text = test::read_file(file);
                     test::write_file(file, text.substr(0, text.size() - 1));
                   },
                   "it is cut short or damaged"},
        Unreadable{"cut inside its description",
                   [](const std::string& file) {
                     test::write_file(file, test::read_file(file).substr(0, 40));
                   },
                   "it is not a copy this program wrote, or it is damaged"},
        Unreadable{"one byte of the document changed",
                   [](const std::string& file) {
                     std::string text = test::read_file(file);
                     text[text.size() - 5] ^= 0x01;
                     test::write_file(file, text);
                   },
                   "it is damaged"},
        Unreadable{"empty", [](const std::string& file) { test::write_file(file, ""); },
                   "it is not a copy this program wrote, or it is damaged"},
        Unreadable{"binary junk",
                   [](const std::string& file) {
                     test::write_file(file, std::string("\x00\xff\xfe\n{", 5));
                   },
                   "it is not a copy this program wrote, or it is damaged"},
        Unreadable{"another program's file",
                   [](const std::string& file) {
                     test::write_file(file, copy_text("/shows/a", kDocument, "\"something else\""));
                   },
                   "it is not a copy this program wrote"},
        Unreadable{"another version's format",
                   [](const std::string& file) {
                     test::write_file(file, copy_text("/shows/a", kDocument,
                                                      "\"narvi-author unsaved copy\"", "2"));
                   },
                   "it was written in another format, by another version of this program"},
        Unreadable{"another play-root's copy",
                   [](const std::string& file) {
                     test::write_file(file, copy_text("/shows/b", kDocument));
                   },
                   "it belongs to another play-root, /shows/b"},
        Unreadable{"a document the editor cannot open",
                   [](const std::string& file) {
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

}  // namespace
}  // namespace narvi
