/*
 * Checks how a play-root is validated, listed and written as JSON: which entries count, how names
 * are sorted and repaired, and when the listing made by validate_play_root is reused by the scan
 * that follows. The scan helper parses the reply back into name lists. Reuse cannot be seen in the
 * reply, so those tests let folders age, validate, change something, and then count directory
 * reads through FolderReads while scanning. Checks that depend on denied permissions go through
 * run_unprivileged.
 */
#include "play_root/scan.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/file_handles.hpp"
#include "core/utf8.hpp"
#include "fixture.hpp"
#include "play_root/text.hpp"

namespace narvi::play_root {
namespace {

using testing::TempDir;

// The scan's reply read back: the names of each list, in order. Every relative_path is checked to
// be the list's folder and the name.
struct Scanned {
  std::vector<std::string> videos, images;
};

Scanned scan(const std::string& root) {
  const nlohmann::json reply = nlohmann::json::parse(scan_play_root_json(root));
  Scanned scanned;
  // Each pair ties a folder name, which is also the JSON key, to the list it fills. at() throws on
  // a missing key, so an incomplete reply cannot pass for an empty list.
  for (const auto& [sub, names] :
       {std::pair{"videos", &scanned.videos}, {"images", &scanned.images}})
    for (const nlohmann::json& file : reply.at(sub)) {
      const std::string name = file.at("name");
      EXPECT_EQ(file.at("relative_path"), std::string(sub) + "/" + name);
      names->push_back(name);
    }
  return scanned;
}

TEST(ValidatePlayRoot, MinimalPlayRootIsValidAndScansToJson) {
  TempDir t;
  t.file("videos/a.mp4");
  t.file("images/b.png");
  const ValidationResult v = validate_play_root(t.path());
  // Comparing the exact text also fixes the key order and spacing, which a parsed comparison would
  // overlook.
  EXPECT_EQ(to_json(v), R"({"valid":true,"error":null,"video_count":1,"image_count":1})");
  const std::string scanned = R"({"videos":[{"name":"a.mp4","relative_path":"videos/a.mp4"}],)"
                              R"("images":[{"name":"b.png","relative_path":"images/b.png"}]})";
  EXPECT_EQ(scan_play_root_json(t.path()), scanned);
  // A trailing separator changes nothing, and no result carries the play-root.
  EXPECT_EQ(to_json(validate_play_root(t.path() + "/")), to_json(v));
  EXPECT_EQ(scan_play_root_json(t.path() + "//"), scanned);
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
         // Here the subfolder itself is the link, unlike the case above where an entry inside is
         // one. The link is followed, so both files in real/ count.
         t.link("videos", t / "real");
         t.file("images/c.png");
       },
       2, 1},
      {"subfolders that are files",
       [](const TempDir& t) {
         // A plain file in place of a folder cannot be listed and counts as zero, with no error of
         // its own.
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
         // sun_path is a fixed array, so a long temporary path has to stop the case before the
         // copy. The strict comparison leaves room for the NUL that the zeroed addr already holds.
         ASSERT_LT(where.size(), sizeof addr.sun_path);
         std::copy(where.begin(), where.end(), addr.sun_path);
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         // Closing the socket leaves its entry in the folder, so images/sock is still there to be
         // listed and skipped.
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
    // One empty side is enough to make the play-root invalid: 2 videos and 0 images fail, yet both
    // counts are still reported.
    EXPECT_EQ(v.valid, c.videos > 0 && c.images > 0);
    if (v.valid) {
      EXPECT_EQ(v.error, std::nullopt);
    } else {
      EXPECT_EQ(v.error, std::string("This folder doesn't look like a valid play-root \xE2\x80\x94 "
                                     "expected at least one file in videos/ and one in images/"));
    }
    // The scan lists exactly what was counted.
    const Scanned s = scan(t.path());
    EXPECT_EQ(s.videos.size(), c.videos);
    EXPECT_EQ(s.images.size(), c.images);
  }
}

TEST(ValidatePlayRoot, EmptyAndRelativePathsNameTheWorkingDirectory) {
  TempDir t;
  t.file("videos/a.mp4");
  t.file("images/b.png");
  t.file("sub/videos/c.mp4");
  // Results are collected first and checked once the working directory is back, since the whole
  // process shares it.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(t.path());
  const ValidationResult here = validate_play_root("");
  const Scanned sub = scan("sub");
  std::filesystem::current_path(before);
  EXPECT_TRUE(here.valid);
  EXPECT_EQ(sub.videos, std::vector<std::string>{"c.mp4"});
  // A missing folder gives an ordinary invalid result and not an exception.
  EXPECT_FALSE(validate_play_root(t / "missing").valid);
}

TEST(ScanPlayRoot, SortsByFullLowercaseThenBytesKeepingListingOrderOfTies) {
  TempDir t;
  for (const char* n : {"b.mp4", "A.mp4", "c.mp4", "z.mp4", "\xC3\x84.mp4", "Intro.mp4",
                        "intro.mp4", "INTRO.mp4", "\xC4\xB0.mp4", "i.mp4", "j.mp4"})
    t.file(std::string("videos/") + n);
  const std::vector<std::string> got = scan(t.path()).videos;
  // İ lower-cases to "i" + U+0307, which sorts after "i.mp4" and "intro" (0xCC > "." and "n").
  const std::vector<std::string> ties = {"Intro.mp4", "intro.mp4", "INTRO.mp4"};
  std::vector<std::string> listed;  // the order the listing returns the ties in
  // The three spellings share the key "intro.mp4", so their order is whatever the directory
  // returns, and that differs between file systems. It is read back here instead of being assumed.
  for (const auto& e : std::filesystem::directory_iterator(t / "videos"))
    if (std::find(ties.begin(), ties.end(), e.path().filename()) != ties.end())
      listed.push_back(e.path().filename());
  std::vector<std::string> expected = {"A.mp4", "b.mp4", "c.mp4", "i.mp4"};
  expected.insert(expected.end(), listed.begin(), listed.end());
  // Ä lower-cases to C3 A4, and 0xC3 is above "z" (0x7A), so it comes last. The form of İ begins
  // with a plain "i" and therefore stays ahead of "j.mp4".
  expected.insert(expected.end(), {"\xC4\xB0.mp4", "j.mp4", "z.mp4", "\xC3\x84.mp4"});
  EXPECT_EQ(got, expected);
}

TEST(ScanPlayRoot, NamesThatAreNotUtf8GetReplacementCharacters) {
  TempDir t;
  t.file("images/bad\xFF.png");
  // E2 82 opens a three-byte sequence that never ends; both bytes together become one U+FFFD, not
  // two.
  t.file("images/cut\xE2\x82.png");
  EXPECT_EQ(scan_play_root_json(t.path()),
            "{\"videos\":[],\"images\":[{\"name\":\"bad\xEF\xBF\xBD.png\",\"relative_path\":"
            "\"images/bad\xEF\xBF\xBD.png\"},{\"name\":\"cut\xEF\xBF\xBD.png\","
            "\"relative_path\":\"images/cut\xEF\xBF\xBD.png\"}]}");
}

TEST(ScanPlayRoot, UnreadableFolderCountsAsEmpty) {
  TempDir t;
  t.file("videos/a.mp4");
  t.file("images/b.png");
  // Mode 0 does not stop root from listing the folder, so the checks have to run without root's
  // powers to meet the failure.
  chmod((t / "videos").c_str(), 0);
  const std::string root = t.path();
  testing::run_unprivileged([root]() -> std::string {
    const ValidationResult v = validate_play_root(root);
    const std::string s = scan_play_root_json(root);
    if (v.valid || v.video_count != 0 || v.image_count != 1) return "validation: " + to_json(v);
    if (s != R"({"videos":[],"images":[{"name":"b.png","relative_path":"images/b.png"}]})")
      return "scan: " + s;
    return "";
  });
}

// The command's reply is written straight as text: it must be JSON that reads back as every name,
// repaired where it is not UTF-8, in the order of their lower-cased forms.
TEST(ScanPlayRoot, ReplyReadsBackAsEveryNameInOrder) {
  TempDir t;
  // Quotes, backslashes, tabs and newlines are legal in file names but have to be escaped in JSON.
  // Names such as "A.mp4" and "a.mp4" also produce equal sort keys.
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
  const Scanned scanned = scan(t.path());
  // Neighbours may be equal, because "A.mp4" and "a.mp4" have the same lower-case form and can
  // come in either order.
  for (std::size_t i = 1; i < scanned.videos.size(); ++i)
    EXPECT_LE(full_lowercase(scanned.videos[i - 1]), full_lowercase(scanned.videos[i]));
  std::vector<std::string> expected;
  for (const std::string& name : video_names) expected.push_back(utf8::lossy(name));
  std::vector<std::string> got = scanned.videos;
  // The order has been checked above, so both lists are sorted by bytes here to compare only their
  // contents, duplicates included.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(scan_play_root_json(t / "missing"), R"({"videos":[],"images":[]})");
}

// Counts the readings of a folder's entries: the kernel reports each listing of a watched folder
// as an access to it, and opening or looking at the folder as none.
class FolderReads {
 public:
  // IN_NONBLOCK makes read fail once the queue is empty, which ends the loop in count() instead of
  // blocking it. The watch reports nothing from before its creation, so create it just ahead of
  // the scan to be observed.
  explicit FolderReads(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_.get(), folder.c_str(), IN_ACCESS | IN_ONLYDIR), 0) << folder;
  }
  // Drains the queue, so a second call sees only later reads. The kernel may merge identical
  // waiting events and one listing can take several reads, so compare the result with zero and not
  // with an exact number of listings.
  int count() const {
    int reads = 0;
    // Events are read in place through a cast pointer, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = read(fd_.get(), buffer, sizeof buffer)) > 0)
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // An event about the watched folder itself has no name and len 0. Reading a file inside
        // the folder reports that file's name and is not counted.
        if ((event->mask & IN_ACCESS) != 0 && event->len == 0) ++reads;
        // Records vary in length: the 16-byte header is followed by len bytes of name, so a record
        // with len 16 puts the next one 32 bytes further on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return reads;
  }

 private:
  FileDescriptor fd_;
};

TEST(ScanPlayRoot, AfterTheCheckListsTheFoldersAsTheyAreNowReadingOnlyWhatChanged) {
  // The check's listing of a folder serves the scan that follows only while the folder is the
  // same one, unchanged, and was last changed long enough before the check for a change to show.
  struct Case {
    const char* what;
    std::function<void(TempDir&)> change;
    std::vector<std::string> videos;
    bool videos_read_again;
    // before_check runs ahead of the validation, while change runs between the validation and the
    // scan. The defaults let a case leave out both of the last fields.
    std::function<void(TempDir&)> before_check = [](TempDir&) {};
    bool with_images = true;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](TempDir&) {}, {"a.mp4", "b.mp4"}, false},
      {"a file added",
       [](TempDir& t) { t.file("videos/c.mp4"); },
       {"a.mp4", "b.mp4", "c.mp4"},
       true},
      {"a file removed",
       [](TempDir& t) { std::filesystem::remove(t / "videos/a.mp4"); },
       {"b.mp4"},
       true},
      {"a file renamed",
       [](TempDir& t) { std::filesystem::rename(t / "videos/a.mp4", t / "videos/z.mp4"); },
       {"b.mp4", "z.mp4"},
       true},
      {"the folder replaced",
       [](TempDir& t) {
         // The path stays the same but leads to a different directory, so a listing kept by path
         // alone would be out of date.
         std::filesystem::rename(t / "videos", t / "old");
         std::filesystem::create_directory(t / "videos");
         t.file("videos/new.mp4");
       },
       {"new.mp4"},
       true},
      {"a file added, the folder's time as a coarse clock leaves it",
       [](TempDir& t) {
         // Putting the modification time back hides the new file from a comparison of that time
         // alone. Setting it still moves the folder's change time, which a program cannot choose,
         // so the change remains visible there.
         const auto time = std::filesystem::last_write_time(t / "videos");
         t.file("videos/c.mp4");
         std::filesystem::last_write_time(t / "videos", time);
       },
       {"a.mp4", "b.mp4", "c.mp4"},
       true},
      {"the folder's permissions changed",
       [](TempDir& t) { chmod((t / "videos").c_str(), 0700); },
       {"a.mp4", "b.mp4"},
       true},
      {"only the other folder changed",
       [](TempDir& t) { t.file("images/j.png"); },
       {"a.mp4", "b.mp4"},
       false},
      {"the folder changed just before the check",
       [](TempDir&) {},
       {"a.mp4", "b.mp4"},
       true,
       [](TempDir& t) { std::filesystem::remove(t.file("videos/gone.mp4")); }},
      {"the check found no play-root",
       [](TempDir& t) { t.file("images/i.png"); },
       {"a.mp4", "b.mp4"},
       true,
       [](TempDir&) {},
       false},
  };
  // Every play-root is made first, then left alone for longer than the file system's clock step
  // and the margin, as the folders of a play-root usually are.
  std::vector<std::unique_ptr<TempDir>> roots;
  for (const Case& c : cases) {
    auto& t = *roots.emplace_back(std::make_unique<TempDir>());
    t.file("videos/a.mp4");
    t.file("videos/b.mp4");
    if (c.with_images)
      t.file("images/i.png");
    else
      t.dir("images");
  }
  // Another play-root beside the one checked, its videos folder given the checked one's time.
  TempDir checked;
  checked.file("videos/a.mp4");
  checked.file("images/i.png");
  TempDir other;
  other.file("videos/o.mp4");
  other.file("images/p.png");
  std::filesystem::last_write_time(other / "videos",
                                   std::filesystem::last_write_time(checked / "videos"));
  // One wait ages all the folders together; inside the loop it would cost 5.2 seconds for each
  // case. It has to follow the last write of the setup, including the time set on the other
  // play-root.
  std::this_thread::sleep_for(std::chrono::milliseconds(5200));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    TempDir& t = *roots[i];
    SCOPED_TRACE(c.what);
    // For the folder changed just before the check, this creates and removes gone.mp4. The names
    // end up as they were but the folder's time is fresh, so the listing must not be reused
    // although nothing changes later.
    c.before_check(t);
    EXPECT_EQ(validate_play_root(t.path()).valid, c.with_images);
    c.change(t);
    // The watch starts after the validation and the change, so the count covers the scan's reads
    // alone.
    const FolderReads reads(t / "videos");
    EXPECT_EQ(scan(t.path()).videos, c.videos);
    EXPECT_EQ(reads.count() > 0, c.videos_read_again);
  }
  // A scan of another play-root than the one checked lists its own folders, even while the
  // check's listings wait for their own scan and the other folder's times match the checked one's.
  EXPECT_EQ(validate_play_root(checked.path()).valid, true);
  {
    const FolderReads reads(other / "videos");
    EXPECT_EQ(scan(other.path()).videos, std::vector<std::string>{"o.mp4"});
    EXPECT_GT(reads.count(), 0);
  }
  const FolderReads reads(checked / "videos");
  // The scan of the other play-root in between must not use up or discard the listing kept for
  // this one, so no read is expected.
  EXPECT_EQ(scan(checked.path()).videos, std::vector<std::string>{"a.mp4"});
  EXPECT_EQ(reads.count(), 0) << "the checked play-root's listing was not kept for its scan";
}

TEST(ScanPlayRoot, KeepsListingsOnlyOnLocalFileSystemsItKnows) {
  struct Case {
    const char* what;
    // The type can reach a wider long sign-extended from 32 bits: 0x9123683E then arrives as
    // -1859950530 and has to match btrfs just as the positive value does.
    long type;
    bool kept;
  };
  const Case cases[] = {
      {"ext4", 0xEF53, true},
      {"xfs", 0x58465342, true},
      {"btrfs", 0x9123683E, true},
      {"btrfs, as a signed 32-bit type", static_cast<std::int32_t>(0x9123683E), true},
      {"tmpfs", 0x01021994, true},
      {"overlayfs", 0x794C7630, true},
      {"vfat", 0x4D44, true},
      {"exfat", 0x2011BAB0, true},
      {"VirtualBox shared folder (vboxsf)", 0x786F4256, false},
      {"Parallels shared folder (prl_fs)", 0x7C7C6673, false},
      {"nfs", 0x6969, false},
      {"cifs", 0xFF534D42, false},
      {"smb2", 0xFE534D42, false},
      {"fuse", 0x65735546, false},
      {"9p", 0x01021997, false},
      {"ceph", 0x00C36400, false},
      {"ecryptfs", 0xF15F, false},
      {"a type nobody named", 0x12345678, false},
  };
  // A type that is not known answers false, so in doubt the folder is read again and no stale
  // listing is served.
  for (const Case& c : cases) EXPECT_EQ(folder_times_show_changes(c.type), c.kept) << c.what;
}

TEST(ScanPlayRoot, EntriesOfAnUnlistedTypeAreAskedForAndAFailureLeavesTheListingPartial) {
  TempDir t;
  t.file("videos/a.mp4");
  t.dir("videos/sub");
  ASSERT_EQ(symlink("a.mp4", (t / "videos/link").c_str()), 0);
  const FileDescriptor dir(open((t / "videos").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // This descriptor is passed where a folder is expected, so a lookup relative to it fails with an
  // error other than a missing entry.
  const FileDescriptor file(open((t / "videos/a.mp4").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(dir && file);
  // 300 bytes exceed the 255 that common Linux file systems allow for a name, so the lookup fails
  // without telling what the entry is.
  const std::string too_long(300, 'x');
  struct Case {
    const char* what;
    int dir;
    const char* name;
    unsigned char type;
    EntryKind kind;
  };
  // A type given by the listing decides at once; DT_UNKNOWN makes classify_entry look the entry up
  // without following links. An entry that has vanished is certainly no file and counts as other,
  // whereas any different failure leaves the kind unknown.
  const Case cases[] = {
      {"a listed file", dir.get(), "a.mp4", DT_REG, EntryKind::media_file},
      {"a listed folder", dir.get(), "sub", DT_DIR, EntryKind::other},
      {"a listed link", dir.get(), "link", DT_LNK, EntryKind::other},
      {"a file of no listed type", dir.get(), "a.mp4", DT_UNKNOWN, EntryKind::media_file},
      {"a folder of no listed type", dir.get(), "sub", DT_UNKNOWN, EntryKind::other},
      {"a link to a file, of no listed type", dir.get(), "link", DT_UNKNOWN, EntryKind::other},
      {"an entry removed since it was listed", dir.get(), "gone.mp4", DT_UNKNOWN, EntryKind::other},
      {"a name the file system refuses", dir.get(), too_long.c_str(), DT_UNKNOWN,
       EntryKind::unknown},
      {"a folder that cannot be asked", file.get(), "a.mp4", DT_UNKNOWN, EntryKind::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_entry(c.dir, c.name, c.type), c.kind) << c.what;

  // A folder that may be read but not searched, as a user without root's powers meets it.
  chmod((t / "videos").c_str(), 0744);
  // The last digit of 0744 lets other users read the folder but not search it: the names can be
  // listed, while looking up a.mp4 through the descriptor is denied.
  const std::string videos = t / "videos";
  testing::run_unprivileged([videos]() -> std::string {
    const FileDescriptor readable(open(videos.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable) return "the folder cannot be opened";
    // The entry is in fact a regular file, so calling it other would drop it silently from a
    // listing that looks complete.
    if (classify_entry(readable.get(), "a.mp4", DT_UNKNOWN) != EntryKind::unknown)
      return "an entry that could not be asked for was not left unknown";
    return "";
  });
}

}  // namespace
}  // namespace narvi::play_root
