/*
 * Checks the way from a play-root folder to a loaded document: taking base names, making ids from
 * them, then reading whole files from disk. The first two groups work on values in memory, while
 * the file tests put a file, link, folder or pipe at playlist.nvl in a temporary folder and load
 * that folder. Having nothing readable as a regular file there counts as success with an empty
 * playlist, whereas bad content, excessive size or denied access gives an error whose exact text
 * is compared. Digests are checked beside the documents, because both must describe the same
 * bytes.
 */
#include "playlist/load.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/sha256.hpp"
#include "test_support.hpp"

namespace narvi {
namespace {

using test::TempDir;

TEST(Basename, LastComponentOrTheWholePath) {
  // Only forward slashes separate components, and trailing ones are dropped, so "a//b//" gives
  // "b". Where no ordinary name is left at the end, the whole path comes back: "a/.." stays
  // "a/..", not "..".
  const std::pair<std::string, std::string> cases[] = {
      {"videos/intro.mp4", "intro.mp4"},
      {"videos/", "videos"},
      {"intro.mp4", "intro.mp4"},
      {"/abs/clip.mov", "clip.mov"},
      {"a//b//", "b"},
      {"videos\\sub\\c.mp4", "videos\\sub\\c.mp4"},
      {"", ""},
      {"/", "/"},
      {"///", "///"},
      {".", "."},
      {"..", ".."},
      {"a/..", "a/.."},
      {"a/.", "a/."},
      {"ü/ñ.png", "ñ.png"},
  };
  for (const auto& [path, base] : cases) EXPECT_EQ(basename(path), base) << path;
}

struct IdsCase {
  std::string name;
  // An absent id asks for one to be made, while an empty string is a written id and is kept.
  std::vector<std::pair<std::optional<std::string>, std::string>> items;  // written id, file
  std::vector<std::string> ids;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// IdsCase.
void PrintTo(const IdsCase& c, std::ostream* os) { *os << c.name; }

class AssignIds : public testing::TestWithParam<IdsCase> {};

TEST_P(AssignIds, GivesMadeIdsAfterWrittenOnes) {
  std::vector<RawItem> raw;
  for (const auto& [id, file] : GetParam().items) {
    RawItem item;
    item.type = "video";
    item.id = id;
    item.file = file;
    raw.push_back(item);
  }
  std::vector<std::string> ids;
  for (const Item& item : assign_ids(raw)) ids.push_back(item.id);
  EXPECT_EQ(ids, GetParam().ids);
}

// Written ids are reserved wherever they stand in the list. With "a.mp4(2)" written on the third
// item, the first gets "a.mp4" and the second skips the reserved name and gets "a.mp4(3)". Made
// ids block later ones as well: after "a" and "a(2)", another "a" becomes "a(3)". Duplicates among
// written ids are left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignIds,
    testing::Values(
        IdsCase{"same base name in two folders",
                {{{}, "videos/a.mp4"}, {{}, "images/a.mp4"}},
                {"a.mp4", "a.mp4(2)"}},
        IdsCase{"later written id is reserved",
                {{{}, "videos/a.mp4"}, {{}, "videos/a.mp4"}, {"a.mp4(2)", "x"}},
                {"a.mp4", "a.mp4(3)", "a.mp4(2)"}},
        IdsCase{"written before made", {{{}, "a"}, {"a", "b"}}, {"a(2)", "a"}},
        IdsCase{"duplicated written ids stay", {{"x", "a"}, {"x", "b"}}, {"x", "x"}},
        IdsCase{"empty written id stays", {{"", "a"}}, {""}},
        IdsCase{"empty file names", {{{}, ""}, {{}, ""}, {{}, ""}}, {"", "(2)", "(3)"}},
        IdsCase{"empty written id takes the empty name", {{"", "x"}, {{}, ""}}, {"", "(2)"}},
        IdsCase{"suffix after the whole name",
                {{"c.mp4", "c"}, {"c.mp4(2)", "d"}, {{}, "v/c.mp4"}},
                {"c.mp4", "c.mp4(2)", "c.mp4(3)"}},
        IdsCase{"made ids are taken too",
                {{{}, "a"}, {{}, "a(2)"}, {{}, "a"}},
                {"a", "a(2)", "a(3)"}}));

TEST(AssignIds, CarriesEveryOtherMemberOver) {
  // The numbers and strings differ from member to member, so two members swapped in the copy would
  // make the comparison fail.
  RawItem raw{"image", std::nullopt, "images/m.png", 1, 2, "n", "r", 3, 4, {{5, "j"}}, {{6, 7}}};
  const std::vector<Item> items = assign_ids({raw});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0],
            (Item{"image", "m.png", "images/m.png", 1, 2, "n", "r", 3, 4, {{5, "j"}}, {{6, 7}}}));
}

class LoadPlaylistFile : public testing::Test {
 protected:
  std::string file() const { return dir / "playlist.nvl"; }
  TempDir dir;
};

TEST_F(LoadPlaylistFile, NothingThereLoadsTheEmptyPlaylist) {
  // A failed ASSERT returns from this lambda only, so the steps after the call still run.
  const auto expect_empty = [&](const std::string& root) {
    const Result<PlaylistFile> loaded = load_playlist_file(root);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value(), PlaylistFile{});
    // Comparing with PlaylistFile{} would pass whatever the default was, so the default itself is
    // pinned here.
    EXPECT_EQ(loaded.value().media_path, ".");
    // The editor remembers that there was no file; a file made meanwhile is a change.
    const Result<LoadedPlaylist> with_digest = load_playlist_file_with_digest(root);
    ASSERT_TRUE(with_digest.ok()) << with_digest.error();
    EXPECT_EQ(with_digest->playlist, PlaylistFile{});
    EXPECT_EQ(with_digest->digest, std::nullopt);
    const Result<std::optional<std::string>> now = playlist_file_digest(root);
    ASSERT_TRUE(now.ok()) << now.error();
    EXPECT_EQ(*now, std::nullopt);
  };
  expect_empty(dir.path());
  EXPECT_TRUE(dir.entries().empty());  // nothing created
  expect_empty(dir / "no-such-folder");
  ASSERT_EQ(::symlink("gone.nvl", file().c_str()), 0);  // dangling link
  expect_empty(dir.path());
  ::unlink(file().c_str());
  // Opening this fails with a link loop error rather than "no such file", and must still count as
  // nothing there.
  ASSERT_EQ(::symlink("playlist.nvl", file().c_str()), 0);  // a link to itself
  expect_empty(dir.path());
  ::unlink(file().c_str());
  ASSERT_EQ(::mkdir(file().c_str(), 0755), 0);
  expect_empty(dir.path());
  ::rmdir(file().c_str());
  ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);  // would block a plain read
  expect_empty(dir.path());
}

TEST_F(LoadPlaylistFile, ReadsJson5AndAssignsIds) {
  // Uses what plain JSON lacks: a comment, unquoted keys, single quotes, trailing commas and a
  // hexadecimal number, 0x10, which must load as 16.
  test::write_file(dir / "real.nvl", R"(// hand-written
{
  play_start: 'intro.mp4', media_path: 'media', authored_with: 'canopy',
  playlist: [
    {type: 'video', file: 'videos/intro.mp4', next: 'menu', volume: 0x10},
    {type: 'image', id: 'menu', file: 'images/menu.png', timeout: 5, serial_triggers: [{receive: 65, jump_to: 'intro.mp4'}]},
    {type: 'video', file: 'elsewhere/intro.mp4'},
  ],
})");
  ASSERT_EQ(::symlink("real.nvl", file().c_str()), 0);  // links are followed
  // The trailing slash on the folder must make no difference; the digest calls below pass the same
  // folder without it.
  const Result<PlaylistFile> loaded = load_playlist_file(dir.path() + "/");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  PlaylistFile expected;
  expected.play_start = "intro.mp4";
  expected.media_path = "media";
  expected.authored_with = "canopy";
  // The first and third files share the base name intro.mp4 in different folders, so the third
  // gets "(2)", while "menu" is kept as written.
  expected.playlist = {
      Item{"video", "intro.mp4", "videos/intro.mp4", 16, {}, "menu", {}, {}, {}, {}, {}},
      Item{"image", "menu", "images/menu.png", {}, 5, {}, {}, {}, {}, {{65, "intro.mp4"}}, {}},
      Item{"video", "intro.mp4(2)", "elsewhere/intro.mp4", {}, {}, {}, {}, {}, {}, {}, {}},
  };
  EXPECT_EQ(loaded.value(), expected);

  // The digest is of the bytes the document was read from, through the link.
  const Result<LoadedPlaylist> with_digest = load_playlist_file_with_digest(dir.path());
  ASSERT_TRUE(with_digest.ok()) << with_digest.error();
  EXPECT_EQ(with_digest->playlist, expected);
  const std::string digest = sha256_hex(test::read_file(dir / "real.nvl"));
  EXPECT_EQ(with_digest->digest, digest);
  EXPECT_EQ(playlist_file_digest(dir.path()).value(), digest);
}

TEST_F(LoadPlaylistFile, RefusesWithOneMessage) {
  // Messages are compared whole, positions included. Input that ends too early is reported one
  // past its last character: 42 characters give column 43. UTF-8 is checked over the entire input
  // before parsing, so the bytes 00 01 02 FF give the encoding error, though the leading NUL alone
  // would be refused at column 1. Of the 100000 brackets, 256 are accepted and the 257th is
  // refused. The strings starting with NUL need an explicit length, or they would be built empty.
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of input, expected a value at line 1 column 1"},
      {"{playlist: [{file: 'a.mp4'}]}", "missing field `type`"},
      // A merge left unresolved: the message points at the first marker.
      {"{\n  play_start: 'a',\n<<<<<<< ours\n  playlist: [],\n=======\n>>>>>>> theirs\n}",
       "unexpected character `<` at line 3 column 1"},
      {"{playlist: [{type: 'video', file: 'a.mp4'}",
       "unexpected end of input, expected `,` or `]` at line 1 column 43"},
      {"{} // caf\xE9", "stream did not contain valid UTF-8"},
      {"{play_start: '\xED\xA0\x80'}", "stream did not contain valid UTF-8"},
      {std::string("\0\x01\x02\xFF", 4), "stream did not contain valid UTF-8"},
      {std::string("\0\x01\x02", 3), "unexpected character U+0000 at line 1 column 1"},
      {std::string(100000, '['), "nesting deeper than 256 levels at line 1 column 257"},
  };
  for (const auto& [bytes, message] : cases) {
    test::write_file(file(), bytes);
    const Result<PlaylistFile> loaded = load_playlist_file(dir.path());
    ASSERT_FALSE(loaded.ok()) << message;
    EXPECT_EQ(loaded.error(), message);
  }
}

TEST_F(LoadPlaylistFile, RefusesAHugeFileWithoutReadingIt) {
  test::write_file(file(), "");
  // Truncating upwards sets the length without writing data, so the file takes almost no disk
  // space. The size is one byte over the limit: 64 * 1024 * 1024 + 1 = 67108865.
  ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(max_playlist_bytes) + 1), 0);  // sparse
  const Result<PlaylistFile> loaded = load_playlist_file(dir.path());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "playlist.nvl is too large: 67108865 bytes, at most 64 MiB are read");
}

TEST_F(LoadPlaylistFile, UnreadableFileGivesTheSystemsText) {
  test::write_file(file(), "{}");
  // Write permission for the owner only, so reading is denied even to the owner unless the process
  // is privileged.
  ASSERT_EQ(::chmod(file().c_str(), 0200), 0);
  // Other users must be able to pass through the folder, so that the refusal comes from the file's
  // own mode.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Root ignores permission bits, so the load has to run as an ordinary user. An unexpected
  // success comes back as "loaded", which then fails the comparison below.
  const std::optional<std::string> error = test::run_unprivileged([&] {
    const Result<PlaylistFile> loaded = load_playlist_file(dir.path());
    return loaded.ok() ? std::string("loaded") : loaded.error();
  });
  if (!error) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*error, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace narvi
