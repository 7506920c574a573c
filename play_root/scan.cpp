#include "play_root/scan.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Calls `visit` with the name of every entry of `folder` whose own type is regular file, reading
// the listing in large batches straight from the kernel. Returns false when the folder could not
// be opened; an error partway ends the listing with what was read so far.
template <class Visit>
bool for_each_media_file(const std::string& folder, Visit&& visit) {
  // The empty path names the working directory.
  const FileDescriptor dir(
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;
  alignas(LinuxDirent64) char buffer[64 * 1024];
  for (;;) {
    const long got = syscall(SYS_getdents64, dir.get(), buffer, sizeof buffer);
    if (got <= 0) break;  // the end, or an error that ends the listing
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        // Some file systems leave the type out of the listing; ask without following links.
        struct stat st;
        if (fstatat(dir.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_REG) visit(name);
    }
  }
  return true;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One folder's media files, sorted: names and their sort keys live in one buffer, so a listing of
// a hundred thousand files costs a few allocations, not several per file.
class Listing {
 public:
  explicit Listing(const std::string& folder) {
    for_each_media_file(folder, [this](std::string_view raw) { add(raw); });
    order_.resize(spans_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    // Bytes compare as unsigned values, which is UTF-8 code point order; equal keys keep the
    // listing's order.
    std::stable_sort(order_.begin(), order_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  }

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

  std::string_view key(std::uint32_t index) const {
    const Span& s = spans_[index];
    return std::string_view(text_).substr(s.key, s.key_size);
  }

  std::string text_;
  std::vector<Span> spans_;
  std::vector<std::uint32_t> order_;
};

// A folder as it stood when it was listed: a listing of it is still true while the folder is the
// same one and has not been changed since (adding, removing or renaming an entry changes it).
struct FolderState {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  static std::optional<FolderState> of(const std::string& folder) {
    struct stat st;
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::nullopt;
    return FolderState{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
  }

  // A change within the file system's clock tick may leave the time as it was: a folder changed
  // this recently could change again unseen, so no listing of it is kept.
  bool settled() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - modified.tv_sec > 1;
  }

  bool operator==(const FolderState& other) const {
    return device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// Opening a play-root checks it and then lists it: both read every entry of both folders, which
// for a folder of a hundred thousand files is most of their time. The check keeps its listings
// here for the scan that follows, which takes them if the folders are unchanged; one play-root's
// at most, and only until that scan.
class KeptListings {
 public:
  void keep(const std::string& folder, FolderState state, std::shared_ptr<const Listing> listing) {
    const std::lock_guard lock(mutex_);
    if (kept_.size() >= 2) kept_.clear();
    kept_.push_back({folder, state, std::move(listing)});
  }

  std::shared_ptr<const Listing> take(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->folder != folder) continue;
      Kept found = std::move(*it);
      kept_.erase(it);
      if (FolderState::of(folder) == std::optional(found.state)) return found.listing;
      return nullptr;
    }
    return nullptr;
  }

 private:
  struct Kept {
    std::string folder;
    FolderState state;
    std::shared_ptr<const Listing> listing;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;
};

KeptListings& kept_listings() {
  static KeptListings kept;
  return kept;
}

// The folder's listing: the one kept by the check if still true, else a new one.
std::shared_ptr<const Listing> list_folder(const std::string& folder) {
  if (auto kept = kept_listings().take(folder)) return kept;
  return std::make_shared<const Listing>(folder);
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

void append_media_list_json(std::string& out, const std::vector<MediaFile>& files) {
  out.push_back('[');
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append("{\"name\":");
    json::append_string(out, files[i].name);
    out.append(",\"relative_path\":");
    json::append_string(out, files[i].relative_path);
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

std::vector<MediaFile> list_files(const std::string& folder, const std::string& sub) {
  const Listing listing(folder);
  std::vector<MediaFile> files;
  files.reserve(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string name(listing.name(i));
    files.push_back({name, sub + "/" + name});
  }
  return files;
}

std::uint64_t count_files(const std::string& folder) {
  std::uint64_t count = 0;
  for_each_media_file(folder, [&](std::string_view) { ++count; });
  return count;
}

ValidationResult validate_play_root(const std::string& path) {
  const std::string videos = path::join(path, "videos");
  const std::string images = path::join(path, "images");
  // Counted from listings that the scan of the same folders may take over (see KeptListings).
  struct Listed {
    std::optional<FolderState> state;
    std::shared_ptr<const Listing> listing;
    std::uint64_t count() const { return listing ? listing->size() : 0; }
  };
  const auto list = [](const std::string& folder) {
    Listed listed{FolderState::of(folder), nullptr};
    if (listed.state) listed.listing = std::make_shared<const Listing>(folder);
    // Kept only when nothing changed while it was read, nor just before.
    if (listed.state && (!listed.state->settled() || FolderState::of(folder) != listed.state))
      listed.state.reset();
    return listed;
  };
  // The two folders are read side by side: reading a large folder is most of a check's time. A
  // thread that cannot be started leaves them to be read one after the other.
  std::future<Listed> listing_videos;
  try {
    listing_videos = std::async(std::launch::async, list, std::cref(videos));
  } catch (const std::system_error&) {
  }
  const Listed listed_images = list(images);
  const Listed listed_videos = listing_videos.valid() ? listing_videos.get() : list(videos);
  ValidationResult result;
  result.video_count = listed_videos.count();
  result.image_count = listed_images.count();
  result.valid = result.video_count > 0 && result.image_count > 0;
  if (!result.valid) result.error = invalid_play_root_text;
  // Only a play-root is scanned next.
  if (result.valid && listed_videos.state && listed_images.state) {
    kept_listings().keep(videos, *listed_videos.state, listed_videos.listing);
    kept_listings().keep(images, *listed_images.state, listed_images.listing);
  }
  return result;
}

ScanResult scan_play_root(const std::string& path) {
  return {list_files(path::join(path, "videos"), "videos"),
          list_files(path::join(path, "images"), "images")};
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

std::string to_json(const ScanResult& result) {
  std::string out = "{\"videos\":";
  append_media_list_json(out, result.videos);
  out.append(",\"images\":");
  append_media_list_json(out, result.images);
  out.push_back('}');
  return out;
}

}  // namespace narvi::play_root
