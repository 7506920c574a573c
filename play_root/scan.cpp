#include "play_root/scan.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/file_handles.hpp"
#include "core/path.hpp"
#include "core/utf8.hpp"
#include "play_root/text.hpp"

namespace narvi::play_root {
namespace {

// Calls `visit` with the name of every entry of `folder` whose own type is regular file.
// Returns false when the folder could not be opened.
bool for_each_media_file(const std::string& folder,
                         const std::function<void(std::string_view)>& visit) {
  // The empty path names the working directory.
  const std::string open_path = folder.empty() ? std::string(".") : folder;
  const DirectoryHandle dir = open_directory(open_path.c_str());
  if (!dir) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;  // the end, or an error that ends the listing
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems leave the type out of the listing; ask without following links.
      struct stat st;
      if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_REG) visit(name);
  }
  return true;
}

bool is_folder(const std::string& path) {
  struct stat st;
  const std::string p = path.empty() ? std::string(".") : path;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

nlohmann::ordered_json media_json(const std::vector<MediaFile>& files) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MediaFile& f : files)
    list.push_back({{"name", f.name}, {"relative_path", f.relative_path}});
  return list;
}

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::vector<MediaFile> list_files(const std::string& folder, const std::string& sub) {
  struct Keyed {
    std::string key;
    MediaFile file;
  };
  std::vector<Keyed> keyed;
  for_each_media_file(folder, [&](std::string_view raw) {
    std::string name = utf8::lossy(raw);
    std::string relative = sub + "/" + name;
    keyed.push_back({full_lowercase(name), {std::move(name), std::move(relative)}});
  });
  // std::string compares bytes as unsigned values, which is UTF-8 code point order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<MediaFile> files;
  files.reserve(keyed.size());
  for (Keyed& k : keyed) files.push_back(std::move(k.file));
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
  ValidationResult result;
  result.video_count = is_folder(videos) ? count_files(videos) : 0;
  result.image_count = is_folder(images) ? count_files(images) : 0;
  result.valid = result.video_count > 0 && result.image_count > 0;
  if (!result.valid) result.error = invalid_play_root_text;
  return result;
}

ScanResult scan_play_root(const std::string& path) {
  return {list_files(path::join(path, "videos"), "videos"),
          list_files(path::join(path, "images"), "images")};
}

std::string to_json(const ValidationResult& result) {
  nlohmann::ordered_json j;
  j["valid"] = result.valid;
  j["error"] = result.error ? nlohmann::ordered_json(*result.error) : nullptr;
  j["video_count"] = result.video_count;
  j["image_count"] = result.image_count;
  return dump(j);
}

std::string to_json(const ScanResult& result) {
  nlohmann::ordered_json j;
  j["videos"] = media_json(result.videos);
  j["images"] = media_json(result.images);
  return dump(j);
}

}  // namespace narvi::play_root
