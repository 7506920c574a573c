/*
 * Exercises the checks that decide which files a page may load: decoding a URL path, matching it
 * against registered folders, resolving it on disk and opening the result. The hostile-path table
 * sends decode_asset_path's output into MediaScope::resolve, so encoding tricks and links are
 * judged as one chain. The open test swaps files in a callback that runs between the check and the
 * open. A folder has to be added to the scope before paths below it can be served, and cases that
 * change the working directory or the tree put it back afterwards.
 */
#include "play_root/media_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

#include "core/path.hpp"
#include "fixture.hpp"

namespace narvi::play_root {
namespace {

using testing::TempDir;

// What the page's mediaUrl makes of a path: "/" and the whole path as one encoded component.
std::string media_url_path(const std::string& path) {
  // This slash stays outside the encoding, so "/data/a b" becomes "/%2Fdata%2Fa%20b". Once
  // decoded, such a path starts with two slashes, which the scope has to accept.
  std::string out = "/";
  // The unsigned type keeps bytes above 0x7F positive. A negative value would be undefined for
  // std::isalnum, and c >> 4 would index in front of the hex table.
  for (unsigned char c : path) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      const char* hex = "0123456789ABCDEF";
      out += '%';
      // High half first: 0xC3 takes hex[12] and hex[3], giving "%C3".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// With a null buffer realpath allocates its result, hence the std::free deleter. A missing
// component makes it return null, which turns into an empty string here, so create the path before
// building an expectation from it.
std::string real(const std::string& p) {
  std::unique_ptr<char, decltype(&std::free)> r(realpath(p.c_str(), nullptr), &std::free);
  return r ? r.get() : "";
}

// A sequence cut short, such as E2 82 without its third byte, becomes a single U+FFFD (EF BF BD).
// A percent sign without two hex digits after it stays as text. %00 decodes to a real NUL, so that
// expected string needs its explicit length of 6 to keep the byte and the "x" behind it.
TEST(DecodeAssetPath, PercentDecodesAndReplacesInvalidUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/%2Fdata%2Fshow%2Fa.mp4", "//data/show/a.mp4"},
      {"/data/d%C3%A4t%C3%A4", "/data/d\xC3\xA4t\xC3\xA4"},
      {"/%2e%2E/x", "/../x"},
      {"/bad%FF", "/bad\xEF\xBF\xBD"},
      {"/cut%E2%82", "/cut\xEF\xBF\xBD"},
      {"/raw\xFF", "/raw\xEF\xBF\xBD"},
      {"/kept%zz%4%", "/kept%zz%4%"},
      {"/nul%00x", std::string("/nul\0x", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_asset_path(c.in), c.out) << c.in;
}

// The match works on whole components: /data/showx begins with the text of /data/show but is not
// below it. Dot names count against a path only in the part after the entry, which is why
// /srv/.shows/demo/a.png passes.
TEST(MediaScopeCovers, EntriesCoverTheirTreeButNotHiddenPartsBelow) {
  MediaScope scope;
  ASSERT_TRUE(scope.add("/data/show").ok());
  ASSERT_TRUE(scope.add("/srv/.shows/demo/").ok());
  const struct {
    const char* path;
    bool covered;
  } cases[] = {
      {"/data/show", true},
      {"/data/show/videos/a.mp4", true},
      {"/data/show/", true},
      {"/data/show/a/b/c/d.png", true},
      {"/data/showx/a.mp4", false},
      {"/data", false},
      {"/data/show/.x", false},
      {"/data/show/videos/.a.mp4", false},
      {"/data/show/a/.b/c", false},
      {"/srv/.shows/demo/a.png", true},  // the entry itself may be hidden
      {"/srv/.shows/x", false},
      {"data/show/a.mp4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.covers(c.path), c.covered) << c.path;
}

TEST(MediaScopeAdd, KeepsTheNormalisedAndTheCanonicalPath) {
  TempDir t;
  t.dir("real/show");
  t.link("link", t / "real");
  MediaScope scope;
  ASSERT_TRUE(scope.add(t.path() + "//link/./show/").ok());
  ASSERT_TRUE(scope.add(t / "link/show").ok());  // a second registration adds nothing new
  // Missing folders count, the nearest existing ancestor is resolved.
  ASSERT_TRUE(scope.add(t / "link/new/one").ok());
  // Entries keep the order of registration, the normalised form ahead of the canonical one. The
  // two spellings of link/show collapse into one pair. For link/new/one, link resolves to real and
  // the missing rest, "/new/one", is appended unchanged.
  EXPECT_EQ(scope.entries(),
            (std::vector<std::string>{path::normalise(t / "link/show"), real(t / "real/show"),
                                      path::normalise(t / "link/new/one"),
                                      real(t / "real") + "/new/one"}));
}

TEST(MediaScopeAdd, PathsThatNameNoFolderAreRefusedAndGrantNothing) {
  const struct {
    const char* what;
    std::string path;
    std::string error;
  } cases[] = {
      {"empty", "", "path is empty"},
      {"NUL byte", std::string("/data\0/x", 8), "path contains a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The child reports an empty string for success and otherwise a message for the first check
    // that failed.
    testing::run_in_child(
        [&c]() -> std::string {
          MediaScope scope;
          const Status added = scope.add(c.path);
          if (added.ok()) return "registered";
          if (added.error() != c.error) return "error text: " + added.error();
          if (!scope.entries().empty()) return "entries were added";
          // An empty path could be taken for the working directory, so a refused add must also
          // leave files below that directory refused.
          if (scope.resolve(std::filesystem::current_path().string() + "/x").kind !=
              ScopeDecision::Kind::refused)
            return "the working directory is served";
          return "";
        },
        {.deadline_seconds = 10});
  }
}

TEST(MediaScopeAdd, RootAndRelativePaths) {
  TempDir t;
  t.dir("rel");
  // The working directory belongs to the whole process. It is restored before the first ASSERT,
  // because a failing ASSERT leaves the test at once and would strand later tests in this test's
  // directory.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(t.path());
  MediaScope scope;
  const Status added = scope.add("rel");
  std::filesystem::current_path(before);
  ASSERT_TRUE(added.ok());
  // The canonical form was worked out during add, while "rel" still pointed into the temporary
  // directory; changing back afterwards does not alter it.
  EXPECT_EQ(scope.entries(), (std::vector<std::string>{"rel", real(t / "rel")}));
  MediaScope root;
  ASSERT_TRUE(root.add("/").ok());
  // Both forms of "/" are the same text, so one entry remains.
  EXPECT_EQ(root.entries(), std::vector<std::string>{"/"});
  EXPECT_TRUE(root.covers("/etc/hostname"));
  EXPECT_FALSE(root.covers("/root/.profile"));
}

// The hostile-path table: a play-root with hidden parts, links leading out of it and into it.
class MediaScopeResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("show/videos/a.mp4");
    t.file("show/videos/.hidden.mp4");
    t.file("show/.secret/x.mp4");
    t.file("show/images/b.png");
    t.file("show/images/bad\xFF.png");
    t.file("outside/secret.txt");
    t.link("show/videos/out.mp4", t / "outside/secret.txt");
    t.link("show/videos/outdir", t / "outside");
    t.link("outside/into.mp4", t / "show/videos/a.mp4");
    t.link("show/videos/.dotlink.mp4", t / "show/images/b.png");
    t.link("showlink", t / "show");
    // Computed after show/ exists, since real() gives an empty string for a missing path. It also
    // removes links in the temporary directory's own path, so it compares equal to the canonical
    // paths the scope returns.
    root = real(t / "show");
  }
  TempDir t;
  std::string root;
};

TEST_F(MediaScopeResolve, RefusesEverythingBeforeRegistration) {
  MediaScope scope;
  // The file exists, so the refusal comes from the empty scope and not from a failed lookup.
  const ScopeDecision d = scope.resolve(t / "show/videos/a.mp4");
  EXPECT_EQ(d.kind, ScopeDecision::Kind::refused);
}

TEST_F(MediaScopeResolve, HostilePaths) {
  MediaScope scope;
  ASSERT_TRUE(scope.add(t / "showlink").ok());  // reached through a link: both forms are served
  using K = ScopeDecision::Kind;
  const std::string T = t.path();
  // A missing file in a visible folder is unreadable and carries the system's error, but a missing
  // file under .secret is refused, just like an existing one. Any ".." is refused even where it
  // would lead back inside. A link is judged by its target: .dotlink.mp4 is served because
  // images/b.png has no hidden part.
  const struct {
    std::string url_path;
    K kind;
    std::string detail;  // serve: the path opened; unreadable: the error text
  } cases[] = {
      {media_url_path(T + "/show/videos/a.mp4"), K::serve, root + "/videos/a.mp4"},
      {media_url_path(T + "/showlink/videos/a.mp4"), K::serve, root + "/videos/a.mp4"},
      {T + "/show/videos/a.mp4", K::serve, root + "/videos/a.mp4"},  // slashes left unencoded
      {"/" + T + "//show/./videos/a.mp4", K::serve, root + "/videos/a.mp4"},
      {media_url_path(T + "/outside/into.mp4"), K::serve, root + "/videos/a.mp4"},  // link into it
      {media_url_path(T + "/show/videos/.dotlink.mp4"), K::serve, root + "/images/b.png"},
      {media_url_path(T + "/show"), K::serve, root},
      {media_url_path(T + "/show/videos/../videos/a.mp4"), K::refused, ""},
      {T + "/show/videos/%2e%2e/videos/a.mp4", K::refused, ""},
      {T + "/show/videos/%2E%2E%2F..%2Foutside/secret.txt", K::refused, ""},
      {T + "/show/..", K::refused, ""},
      {media_url_path(T + "/outside/secret.txt"), K::refused, ""},
      {media_url_path(T + "/show/videos/out.mp4"), K::refused, ""},  // link out of the play-root
      {media_url_path(T + "/show/videos/outdir/secret.txt"), K::refused, ""},
      {media_url_path(T + "/show/videos/.hidden.mp4"), K::refused, ""},
      {media_url_path(T + "/show/.secret/x.mp4"), K::refused, ""},
      {media_url_path(T + "/show/.secret/missing.mp4"), K::refused, ""},
      {media_url_path(T + "/show/videos/a.mp4") + "%00.txt", K::refused, ""},
      {"", K::refused, ""},
      {"/", K::refused, ""},
      {"relative%2Fshow", K::refused, ""},
      {media_url_path(T + "/show/videos/missing.mp4"), K::unreadable,
       "No such file or directory (os error 2)"},
      {media_url_path(T + "/show/videos/a.mp4/"), K::unreadable, "Not a directory (os error 20)"},
      // A name that is not UTF-8 cannot be named: the decoded name is another, missing file.
      {T + "/show/images/bad%FF.png", K::unreadable, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url_path);
    const ScopeDecision d = scope.resolve(decode_asset_path(c.url_path));
    EXPECT_EQ(d.kind, c.kind);
    if (c.kind == K::serve) {
      EXPECT_EQ(d.path, c.detail);
    } else if (c.kind == K::unreadable) {
      EXPECT_EQ(d.error_text, c.detail);
    }
  }
}

TEST_F(MediaScopeResolve, AFolderRegisteredBeforeItExistsIsServedOnceCreated) {
  MediaScope scope;
  // Adding a missing folder succeeds, and resolve looks at the disk anew, so the file is served
  // later without a second add.
  ASSERT_TRUE(scope.add(t / "later/show").ok());
  EXPECT_EQ(scope.resolve(t / "later/show/a.png").kind, ScopeDecision::Kind::unreadable);
  t.file("later/show/a.png");
  EXPECT_EQ(scope.resolve(t / "later/show/a.png").kind, ScopeDecision::Kind::serve);
}

// The open judges the descriptor it got, so what changes on disk between the check and the open
// cannot lead out of the scope: each case swaps something just before the open.
TEST_F(MediaScopeResolve, OpenChecksTheOpenedFileNotThePathItChecked) {
  t.file("outside/a.mp4", "secret");
  t.file("outside/videos/a.mp4", "secret");
  t.file("show/other/a.mp4", "other");
  MediaScope scope;
  ASSERT_TRUE(scope.add(t / "show").ok());
  const std::string T = t.path();
  // The original is moved aside instead of deleted, because the restore loop at the end of each
  // case looks for the ".moved" suffix.
  const auto swap_for_link = [](const std::string& path, const std::string& target) {
    std::filesystem::rename(path, path + ".moved");
    std::filesystem::create_symlink(target, path);
  };
  using K = OpenedMedia::Kind;
  // Being inside the scope is not enough when the last component has become a link: that is
  // refused even if it points to show/other/a.mp4. A folder turned into a link within is followed,
  // and the reported path is then where the file really is.
  const struct {
    const char* what;
    std::function<void()> swap;
    K kind;
    std::string path;  // opened: where the descriptor's file is
  } cases[] = {
      {"nothing changes", [] {}, K::opened, root + "/videos/a.mp4"},
      {"a folder becomes a link out", [&] { swap_for_link(T + "/show/videos", T + "/outside"); },
       K::refused, ""},
      {"the play-root becomes a link out", [&] { swap_for_link(T + "/show", T + "/outside"); },
       K::refused, ""},
      {"the file becomes a link out",
       [&] { swap_for_link(T + "/show/videos/a.mp4", T + "/outside/a.mp4"); }, K::refused, ""},
      {"the file becomes a link within",
       [&] { swap_for_link(T + "/show/videos/a.mp4", T + "/show/other/a.mp4"); }, K::refused, ""},
      {"a folder becomes a link within",
       [&] { swap_for_link(T + "/show/videos", T + "/show/other"); }, K::opened,
       root + "/other/a.mp4"},
      {"the file goes", [&] { std::filesystem::remove(T + "/show/videos/a.mp4"); }, K::unreadable,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string checked;
    const OpenedMedia opened = scope.open(T + "/show/videos/a.mp4", [&](const std::string& path) {
      checked = path;
      c.swap();
    });
    // This is the path from before the swap. It shows that the check had passed and the callback
    // had run, so a refusal comes from the open itself.
    EXPECT_EQ(checked, root + "/videos/a.mp4");
    EXPECT_EQ(opened.kind, c.kind);
    // A refusal must not hand out a descriptor, even though a file may have been opened to judge
    // it.
    EXPECT_EQ(opened.file.valid(), c.kind == K::opened);
    if (c.kind == K::opened) {
      EXPECT_EQ(opened.path, c.path);
      char byte = 0;
      EXPECT_EQ(pread(opened.file.get(), &byte, 1, 0), 1);
      // The first byte tells the files apart: "other" starts with 'o', the fixture's own file with
      // 'x', and the files outside with 's', so an escape would show here.
      EXPECT_EQ(byte, c.path.ends_with("/other/a.mp4") ? 'o' : 'x');
    }
    if (c.kind == K::unreadable) {
      EXPECT_EQ(opened.error_text, "No such file or directory (os error 2)");
    }
    // Put the play-root back as SetUp made it.
    for (const char* name : {"/show", "/show/videos", "/show/videos/a.mp4"}) {
      const std::string p = T + name;
      // Parents come before children in the list, so a swapped folder is back in place before
      // paths below it are examined.
      if (std::filesystem::exists(std::filesystem::symlink_status(p + ".moved"))) {
        // Removing a symlink deletes the link and not its target, so outside/ and show/other
        // survive for the next case.
        std::filesystem::remove(p);
        std::filesystem::rename(p + ".moved", p);
      }
    }
    // The case that deletes the file leaves no ".moved" copy, so it is written again.
    if (!std::filesystem::exists(T + "/show/videos/a.mp4")) t.file("show/videos/a.mp4");
  }
  // Refusals decided before the open never reach it.
  bool reached = false;
  EXPECT_EQ(scope.open(T + "/outside/a.mp4", [&](const std::string&) { reached = true; }).kind,
            K::refused);
  EXPECT_FALSE(reached);
}

TEST_F(MediaScopeResolve, LookupsDuringAdditionsSeeWholeLists) {
  auto scope = std::make_shared<MediaScope>();
  ASSERT_TRUE(scope->add(t / "show").ok());
  std::atomic<bool> stop = false;
  std::atomic<int> wrong = 0;
  // show was added before the threads start, so each lookup must be served however far the
  // additions have got. A reader that met a half-built list would raise wrong.
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop)
        if (scope->resolve(t / "show/videos/a.mp4").kind != ScopeDecision::Kind::serve) ++wrong;
    });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(scope->add(t / ("other/" + std::to_string(i))).ok());
  stop = true;
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong, 0);
  // This folder was missing when it was registered in the last round; serving it shows that the
  // final addition was kept.
  t.file("other/199/a.png");
  EXPECT_EQ(scope->resolve(t / "other/199/a.png").kind, ScopeDecision::Kind::serve);
}

}  // namespace
}  // namespace narvi::play_root
