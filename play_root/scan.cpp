#include "play_root/scan.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "core/file_handles.hpp"
#include "core/json_text.hpp"
#include "core/path.hpp"
#include "core/utf8.hpp"
#include "play_root/text.hpp"

namespace narvi::play_root {
namespace {

// The raw record of getdents64(2); the name is NUL-terminated inside the record.
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Types statfs reports for local file systems that <linux/magic.h> does not name.
constexpr unsigned long kZfsMagic = 0x2FC12FC1;
constexpr unsigned long kBcachefsMagic = 0xCA451A4E;
constexpr unsigned long kJfsMagic = 0x3153464A;
constexpr unsigned long kNtfs3Magic = 0x7366746E;
constexpr unsigned long kNtfsMagic = 0x5346544E;
constexpr unsigned long kHfsPlusMagic = 0x482B;
constexpr unsigned long kHfsMagic = 0x4244;

}  // namespace

EntryKind classify_entry(int dir, const char* name, unsigned char listed_type) {
  if (listed_type != DT_UNKNOWN)
    return listed_type == DT_REG ? EntryKind::media_file : EntryKind::other;
  // Some file systems leave the type out of the listing; ask without following links. An entry
  // removed since it was listed is simply gone; any other failure leaves its kind unknown.
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? EntryKind::other : EntryKind::unknown;
  return S_ISREG(st.st_mode) ? EntryKind::media_file : EntryKind::other;
}

namespace {

// Calls `visit` with the name of every entry of the open folder `dir` whose own type is regular
// file, reading the listing in large batches straight from the kernel. Returns false when the
// listing is partial: an error ended it early (what was read so far has been visited), or an
// entry's kind could not be learnt.
template <class Visit>
bool for_each_media_file(int dir, Visit&& visit) {
  alignas(LinuxDirent64) char buffer[64 * 1024];
  bool whole = true;
  for (;;) {
    const long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (got == 0) return whole;
    if (got < 0) return false;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      switch (classify_entry(dir, entry->d_name, entry->d_type)) {
        case EntryKind::media_file: visit(name); break;
        case EntryKind::other: break;
        case EntryKind::unknown: whole = false; break;
      }
    }
  }
}

// The folder, opened for reading its entries; empty when it cannot be (missing, not a folder, no
// permission). The empty path names the working directory.
FileDescriptor open_folder(const std::string& folder) {
  return FileDescriptor(
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Names as the kernel listed them, one after another in one buffer.
class RawNames {
 public:
  void add(std::string_view name) {
    text_.append(name);
    ends_.push_back(text_.size());
  }
  template <class Visit>
  void for_each(Visit&& visit) const {
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
      visit(std::string_view(text_).substr(start, end - start));
      start = end;
    }
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// One folder's media files, sorted: names and their sort keys live in one buffer, so a listing of
// a hundred thousand files costs a few allocations, not several per file.
class Listing {
 public:
  // Reads the open folder `dir`; an error partway leaves out what was not read.
  explicit Listing(int dir) {
    for_each_media_file(dir, [this](std::string_view raw) { add(raw); });
    sort();
  }
  explicit Listing(const RawNames& names) {
    names.for_each([this](std::string_view raw) { add(raw); });
    sort();
  }
  Listing() = default;

  std::size_t size() const { return order_.size(); }
  // The i-th name in sorted order.
  std::string_view name(std::size_t i) const {
    const Span& s = spans_[order_[i]];
    return std::string_view(text_).substr(s.name, s.name_size);
  }

 private:
  struct Span {
    std::size_t name, key;
    std::uint32_t name_size, key_size;
  };

  void add(std::string_view raw) {
    Span span{};
    span.name = text_.size();
    // Names that are ASCII (most media names) need neither repair nor the Unicode tables.
    if (is_ascii(raw)) {
      text_.append(raw);
      span.name_size = static_cast<std::uint32_t>(raw.size());
      span.key = text_.size();
      for (char c : raw)
        text_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      span.key_size = span.name_size;
    } else {
      const std::string name = utf8::lossy(raw);
      const std::string lowered = full_lowercase(name);
      text_.append(name);
      span.name_size = static_cast<std::uint32_t>(name.size());
      span.key = text_.size();
      text_.append(lowered);
      span.key_size = static_cast<std::uint32_t>(lowered.size());
    }
    spans_.push_back(span);
  }

  void sort() {
    order_.resize(spans_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    // Bytes compare as unsigned values, which is UTF-8 code point order; equal keys keep the
    // listing's order.
    std::stable_sort(order_.begin(), order_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  }

  std::string_view key(std::uint32_t index) const {
    const Span& s = spans_[index];
    return std::string_view(text_).substr(s.key, s.key_size);
  }

  std::string text_;
  std::vector<Span> spans_;
  std::vector<std::uint32_t> order_;
};

// The folder a descriptor reads, as it stands: a listing of it is still true while the folder is
// the same one and has not been changed since (adding, removing or renaming an entry changes its
// modification time, and any change to it its status change time).
struct FolderState {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  static std::optional<FolderState> of(int dir) {
    struct stat st;
    if (fstat(dir, &st) != 0) return std::nullopt;
    return FolderState{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
  }

  bool operator==(const FolderState& other) const {
    return device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

}  // namespace

bool folder_times_show_changes(long fs_type) {
  switch (static_cast<unsigned long>(fs_type) & 0xFFFFFFFFu) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case kZfsMagic:
    case kBcachefsMagic:
    case kJfsMagic:
    case REISERFS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    // Changes made through the overlay change the times it reports; its layers may not be
    // changed beneath it while it is mounted.
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case kNtfs3Magic:
    case kNtfsMagic:
    case kHfsPlusMagic:
    case kHfsMagic:
    case UDF_SUPER_MAGIC:
    case ISOFS_SUPER_MAGIC:
    case SQUASHFS_MAGIC:
    case EROFS_SUPER_MAGIC_V1: return true;
    default: return false;
  }
}

namespace {

// The step in which the file system counts a folder's times: FAT keeps them in 2 s, and some
// others (older ext layouts among them) in whole seconds, which statfs does not tell apart.
std::int64_t time_step_seconds(long type) {
  const auto magic = static_cast<unsigned long>(type) & 0xFFFFFFFFu;
  return magic == MSDOS_SUPER_MAGIC || magic == EXFAT_SUPER_MAGIC ? 2 : 1;
}

// A change within one step of the file system's clock may leave a folder's times as they were: a
// listing is kept only of a folder last changed longer ago than that step and a margin, measured
// from a clock reading taken before the folder was first looked at.
constexpr std::int64_t kSettledMarginSeconds = 2;

bool settled(int dir, const FolderState& state, const timespec& now) {
  struct statfs fs;
  if (fstatfs(dir, &fs) != 0 || !folder_times_show_changes(fs.f_type)) return false;
  const auto newest = std::max(state.modified.tv_sec, state.changed.tv_sec);
  return now.tv_sec - newest > time_step_seconds(fs.f_type) + kSettledMarginSeconds;
}

// Opening a play-root checks it and then lists it: both read every entry of both folders, which
// for a folder of a hundred thousand files is most of their time. The check of a play-root keeps
// its listings here for the scan that follows, which takes them if the folders are unchanged;
// one play-root's at most, and only until that scan or the next check.
class KeptListings {
 public:
  void keep(std::vector<std::pair<FolderState, std::shared_ptr<const Listing>>> listings) {
    const std::lock_guard lock(mutex_);
    kept_ = std::move(listings);
  }

  // The listing kept of the folder in `state`, if any; whatever is kept of that folder is let go.
  std::shared_ptr<const Listing> take(const FolderState& state) {
    const std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first.device != state.device || it->first.inode != state.inode) continue;
      std::shared_ptr<const Listing> listing = std::move(it->second);
      const bool unchanged = it->first == state;
      kept_.erase(it);
      return unchanged ? listing : nullptr;
    }
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<FolderState, std::shared_ptr<const Listing>>> kept_;
};

KeptListings& kept_listings() {
  static KeptListings kept;
  return kept;
}

// What the check learns of one folder: how many media files it holds and, when its listing may
// serve the scan (a settled folder on a local file system, read to the end and unchanged
// meanwhile), the names to build that listing from.
struct Counted {
  std::uint64_t count = 0;
  std::optional<FolderState> state;
  RawNames names;
};

Counted count_folder(const std::string& folder) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  Counted counted;
  const FileDescriptor dir = open_folder(folder);
  if (!dir) return counted;
  const std::optional<FolderState> before = FolderState::of(dir.get());
  const bool keepable = before && settled(dir.get(), *before, now);
  const bool complete = for_each_media_file(dir.get(), [&](std::string_view name) {
    ++counted.count;
    if (keepable) counted.names.add(name);
  });
  if (keepable && complete && FolderState::of(dir.get()) == before)
    counted.state = before;
  else
    counted.names = RawNames();
  return counted;
}

// The folder's listing: the one kept by the check if still true, else a new one. A folder that
// cannot be read is an empty listing.
std::shared_ptr<const Listing> list_folder(const std::string& folder) {
  const FileDescriptor dir = open_folder(folder);
  if (!dir) return std::make_shared<const Listing>();
  if (const std::optional<FolderState> state = FolderState::of(dir.get()))
    if (auto kept = kept_listings().take(*state)) return kept;
  return std::make_shared<const Listing>(dir.get());
}

void append_media_json(std::string& out, std::string_view sub, std::string_view name) {
  out.append("{\"name\":\"");
  json::append_escaped(out, name);
  out.append("\",\"relative_path\":\"");
  json::append_escaped(out, sub);
  out.push_back('/');
  json::append_escaped(out, name);
  out.append("\"}");
}

void append_listing_json(std::string& out, std::string_view sub, const Listing& listing) {
  out.push_back('[');
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_media_json(out, sub, listing.name(i));
  }
  out.push_back(']');
}

// Runs `work` on a thread of its own and `here` on this one; a thread that cannot be started
// leaves both to this one.
template <class Work, class Here>
auto side_by_side(Work work, Here here) {
  std::future<decltype(work())> there;
  try {
    there = std::async(std::launch::async, work);
  } catch (const std::system_error&) {
  }
  auto mine = here();
  return std::pair(there.valid() ? there.get() : work(), std::move(mine));
}

}  // namespace

ValidationResult validate_play_root(const std::string& path) {
  const std::string videos = path::join(path, "videos");
  const std::string images = path::join(path, "images");
  // The two folders are read side by side: reading a large folder is most of a check's time.
  auto [counted_videos, counted_images] =
      side_by_side([&] { return count_folder(videos); }, [&] { return count_folder(images); });
  ValidationResult result;
  result.video_count = counted_videos.count;
  result.image_count = counted_images.count;
  result.valid = result.video_count > 0 && result.image_count > 0;
  if (!result.valid) result.error = invalid_play_root_text;
  // Only a play-root is scanned next, so only its listings are built and kept.
  if (result.valid && counted_videos.state && counted_images.state) {
    auto [video_listing, image_listing] =
        side_by_side([&] { return std::make_shared<const Listing>(counted_videos.names); },
                     [&] { return std::make_shared<const Listing>(counted_images.names); });
    kept_listings().keep({{*counted_videos.state, std::move(video_listing)},
                          {*counted_images.state, std::move(image_listing)}});
  } else {
    kept_listings().keep({});
  }
  return result;
}

std::string scan_play_root_json(const std::string& path) {
  const std::shared_ptr<const Listing> video_listing = list_folder(path::join(path, "videos"));
  const std::shared_ptr<const Listing> image_listing = list_folder(path::join(path, "images"));
  const Listing& videos = *video_listing;
  const Listing& images = *image_listing;
  std::string out;
  // About what each entry takes: its name twice, the folder name and the member names.
  out.reserve(64 + (videos.size() + images.size()) * 96);
  out.append("{\"videos\":");
  append_listing_json(out, "videos", videos);
  out.append(",\"images\":");
  append_listing_json(out, "images", images);
  out.push_back('}');
  return out;
}

std::string to_json(const ValidationResult& result) {
  std::string out = "{\"valid\":";
  out.append(result.valid ? "true" : "false").append(",\"error\":");
  if (result.error)
    json::append_string(out, *result.error);
  else
    out.append("null");
  out.append(",\"video_count\":").append(std::to_string(result.video_count));
  out.append(",\"image_count\":").append(std::to_string(result.image_count));
  out.push_back('}');
  return out;
}

}  // namespace narvi::play_root
