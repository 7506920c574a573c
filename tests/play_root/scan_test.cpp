#include "play_root/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fixture.hpp"
#include "play_root/text.hpp"

namespace narvi::play_root {
namespace {

using testing::TempDir;

std::vector<std::string> names(const std::vector<MediaFile>& files) {
  std::vector<std::string> out;
  for (const MediaFile& f : files) out.push_back(f.name);
  return out;
}

TEST(ValidatePlayRoot, MinimalPlayRootIsValidAndScansToJson) {
  TempDir t;
  t.file("videos/a.mp4");
  t.file("images/b.png");
  const ValidationResult v = validate_play_root(t.path());
  EXPECT_EQ(to_json(v), R"({"valid":true,"error":null,"video_count":1,"image_count":1})");
  EXPECT_EQ(to_json(scan_play_root(t.path())),
            R"({"videos":[{"name":"a.mp4","relative_path":"videos/a.mp4"}],)"
            R"("images":[{"name":"b.png","relative_path":"images/b.png"}]})");
  // A trailing separator changes nothing, and no result carries the play-root.
  EXPECT_EQ(to_json(validate_play_root(t.path() + "/")), to_json(v));
  EXPECT_EQ(to_json(scan_play_root(t.path() + "//")), to_json(scan_play_root(t.path())));
}

TEST(ValidatePlayRoot, CountsOnlyRegularFilesDirectlyInside) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> build;
    std::uint64_t videos, images;
  };
  const Case cases[] = {
      {"images missing",
       [](const TempDir& t) {
         t.file("videos/a.mp4");
         t.file("videos/b.mp4");
       },
       2, 0},
      {"only a subfolder with files",
       [](const TempDir& t) {
         t.file("videos/clips/a.mp4");
         t.file("images/b.png");
       },
       0, 1},
      {"a hidden file counts",
       [](const TempDir& t) {
         t.file("videos/.keep");
         t.file("images/b.png");
       },
       1, 1},
      {"a link to a file does not count",
       [](const TempDir& t) {
         t.file("videos/a.mp4");
         t.file("elsewhere/b.png");
         t.link("images/b.png", t / "elsewhere/b.png");
       },
       1, 0},
      {"a linked subfolder is followed",
       [](const TempDir& t) {
         t.file("real/a.mp4");
         t.file("real/b.mp4");
         t.link("videos", t / "real");
         t.file("images/c.png");
       },
       2, 1},
      {"subfolders that are files",
       [](const TempDir& t) {
         t.file("videos");
         t.file("images");
       },
       0, 0},
      {"pipes and sockets do not count",
       [](const TempDir& t) {
         t.dir("videos");
         ASSERT_EQ(mkfifo((t / "videos/pipe").c_str(), 0644), 0);
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         const std::string where = t / "images/sock";
         t.dir("images");
         ASSERT_LT(where.size(), sizeof addr.sun_path);
         std::copy(where.begin(), where.end(), addr.sun_path);
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(s);
         t.file("images/real.png");
       },
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    c.build(t);
    const ValidationResult v = validate_play_root(t.path());
    EXPECT_EQ(v.video_count, c.videos);
    EXPECT_EQ(v.image_count, c.images);
    EXPECT_EQ(v.valid, c.videos > 0 && c.images > 0);
    if (v.valid) {
      EXPECT_EQ(v.error, std::nullopt);
    } else {
      EXPECT_EQ(v.error, std::string("This folder doesn't look like a valid play-root \xE2\x80\x94 "
                                     "expected at least one file in videos/ and one in images/"));
    }
    // The scan lists exactly what was counted.
    const ScanResult s = scan_play_root(t.path());
    EXPECT_EQ(s.videos.size(), c.videos);
    EXPECT_EQ(s.images.size(), c.images);
  }
}

TEST(ValidatePlayRoot, EmptyAndRelativePathsNameTheWorkingDirectory) {
  TempDir t;
  t.file("videos/a.mp4");
  t.file("images/b.png");
  t.file("sub/videos/c.mp4");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(t.path());
  const ValidationResult here = validate_play_root("");
  const ScanResult sub = scan_play_root("sub");
  std::filesystem::current_path(before);
  EXPECT_TRUE(here.valid);
  ASSERT_EQ(sub.videos.size(), 1u);
  EXPECT_EQ(sub.videos[0].relative_path, "videos/c.mp4");
  EXPECT_FALSE(validate_play_root(t / "missing").valid);
}

TEST(ScanPlayRoot, SortsByFullLowercaseThenBytesKeepingListingOrderOfTies) {
  TempDir t;
  for (const char* n : {"b.mp4", "A.mp4", "c.mp4", "z.mp4", "\xC3\x84.mp4", "Intro.mp4",
                        "intro.mp4", "INTRO.mp4", "\xC4\xB0.mp4", "i.mp4", "j.mp4"})
    t.file(std::string("videos/") + n);
  const ScanResult s = scan_play_root(t.path());
  const std::vector<std::string> got = names(s.videos);
  // İ lower-cases to "i" + U+0307, which sorts after "i.mp4" and "intro" (0xCC > "." and "n").
  const std::vector<std::string> ties = {"Intro.mp4", "intro.mp4", "INTRO.mp4"};
  std::vector<std::string> listed;  // the order the listing returns the ties in
  for (const auto& e : std::filesystem::directory_iterator(t / "videos"))
    if (std::find(ties.begin(), ties.end(), e.path().filename()) != ties.end())
      listed.push_back(e.path().filename());
  std::vector<std::string> expected = {"A.mp4", "b.mp4", "c.mp4", "i.mp4"};
  expected.insert(expected.end(), listed.begin(), listed.end());
  expected.insert(expected.end(), {"\xC4\xB0.mp4", "j.mp4", "z.mp4", "\xC3\x84.mp4"});
  EXPECT_EQ(got, expected);
  for (const MediaFile& f : s.videos) EXPECT_EQ(f.relative_path, "videos/" + f.name);
}

TEST(ScanPlayRoot, NamesThatAreNotUtf8GetReplacementCharacters) {
  TempDir t;
  t.file("images/bad\xFF.png");
  t.file("images/cut\xE2\x82.png");
  const ScanResult s = scan_play_root(t.path());
  ASSERT_EQ(s.images.size(), 2u);
  EXPECT_EQ(s.images[0].name, "bad\xEF\xBF\xBD.png");
  EXPECT_EQ(s.images[0].relative_path, "images/bad\xEF\xBF\xBD.png");
  EXPECT_EQ(s.images[1].name, "cut\xEF\xBF\xBD.png");
  EXPECT_EQ(to_json(s),
            "{\"videos\":[],\"images\":[{\"name\":\"bad\xEF\xBF\xBD.png\",\"relative_path\":"
            "\"images/bad\xEF\xBF\xBD.png\"},{\"name\":\"cut\xEF\xBF\xBD.png\","
            "\"relative_path\":\"images/cut\xEF\xBF\xBD.png\"}]}");
}

TEST(ScanPlayRoot, UnreadableFolderCountsAsEmpty) {
  TempDir t;
  t.file("videos/a.mp4");
  t.file("images/b.png");
  chmod((t / "videos").c_str(), 0);
  const std::string root = t.path();
  testing::run_unprivileged([root]() -> std::string {
    const ValidationResult v = validate_play_root(root);
    const ScanResult s = scan_play_root(root);
    if (v.valid || v.video_count != 0 || v.image_count != 1) return "validation: " + to_json(v);
    if (!s.videos.empty() || s.images.size() != 1) return "scan: " + to_json(s);
    return "";
  });
}

// The command's reply is written straight as text; it must be exactly the records' JSON, and
// the records exactly what a plain sort of the lower-cased names gives.
TEST(ScanPlayRoot, ReplyTextMatchesTheRecordsForAnyName) {
  TempDir t;
  const std::vector<std::string> video_names = {"b.mp4",
                                                "A.mp4",
                                                "a.mp4",
                                                "Ärger.mp4",
                                                "z.mp4",
                                                "quote\"back\\slash.mp4",
                                                "tab\tnew\nline\x01\x7f.mp4",
                                                "bad\xff\xfe.mp4",
                                                "\xC4\xB0stanbul.mp4",
                                                "\xCE\xA3\xCE\xA3.mp4",
                                                ".hidden",
                                                "no extension"};
  for (const std::string& name : video_names) t.file("videos/" + name);
  t.file("images/One.PNG");
  t.file("images/one.png");
  const ScanResult records = scan_play_root(t.path());
  EXPECT_EQ(scan_play_root_json(t.path()), to_json(records));
  EXPECT_EQ(records.videos.size(), video_names.size());
  for (std::size_t i = 1; i < records.videos.size(); ++i)
    EXPECT_LE(full_lowercase(records.videos[i - 1].name), full_lowercase(records.videos[i].name));
  for (const MediaFile& f : records.videos) EXPECT_EQ(f.relative_path, "videos/" + f.name);
  EXPECT_EQ(scan_play_root_json(t / "missing"), R"({"videos":[],"images":[]})");
}

}  // namespace
TEST(ScanPlayRoot, AfterTheCheckListsTheFoldersAsTheyAreNow) {
  // The check's listings serve the scan that follows only while the folders are unchanged.
  struct Case {
    const char* what;
    std::function<void(TempDir&)> change;
    std::vector<std::string> videos;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](TempDir&) {}, {"a.mp4", "b.mp4"}},
      {"a file added", [](TempDir& t) { t.file("videos/c.mp4"); }, {"a.mp4", "b.mp4", "c.mp4"}},
      {"a file removed",
       [](TempDir& t) { std::filesystem::remove(t / "videos/a.mp4"); },
       {"b.mp4"}},
      {"a file renamed",
       [](TempDir& t) { std::filesystem::rename(t / "videos/a.mp4", t / "videos/z.mp4"); },
       {"b.mp4", "z.mp4"}},
      {"the folder replaced",
       [](TempDir& t) {
         std::filesystem::rename(t / "videos", t / "old");
         std::filesystem::create_directory(t / "videos");
         t.file("videos/new.mp4");
       },
       {"new.mp4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.file("videos/a.mp4");
    t.file("videos/b.mp4");
    t.file("images/i.png");
    // Folders last changed a while ago, as those of a play-root usually are: the check keeps
    // its listings of them.
    for (const char* folder : {"videos", "images"})
      std::filesystem::last_write_time(
          t / folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(validate_play_root(t.path()).valid);
    c.change(t);
    EXPECT_EQ(scan_play_root_json(t.path()), to_json(scan_play_root(t.path())));
    EXPECT_EQ(names(scan_play_root(t.path()).videos), c.videos);
  }
  // A scan of another play-root than the one checked lists its own folders.
  TempDir checked;
  checked.file("videos/a.mp4");
  checked.file("images/i.png");
  TempDir other;
  other.file("videos/o.mp4");
  other.file("images/p.png");
  ASSERT_TRUE(validate_play_root(checked.path()).valid);
  EXPECT_EQ(names(scan_play_root(other.path()).videos), std::vector<std::string>{"o.mp4"});
}

}  // namespace narvi::play_root
