#pragma once
// The allow-list of folders whose files the page may load through the media scheme. Shared
// between the main thread (registration) and the threads that serve media requests.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_handles.hpp"
#include "core/result.hpp"

namespace narvi::play_root {

// The local path named by the path of a media URL: percent-decoded, invalid UTF-8 replaced by
// U+FFFD. Malformed escapes are kept as they are.
std::string decode_asset_path(std::string_view encoded_path);

// What the media scheme should do with a decoded path.
struct ScopeDecision {
  enum class Kind { refused, serve, unreadable } kind = Kind::refused;
  std::string path;        // serve: the canonical path to open
  std::string error_text;  // unreadable: a covered file that could not be resolved
};

// A file opened for the page: the descriptor itself has been checked against the scope.
struct OpenedMedia {
  enum class Kind { refused, opened, unreadable } kind = Kind::refused;
  FileDescriptor file;     // opened
  std::string path;        // opened: where the descriptor's file is
  std::string error_text;  // unreadable
};

class MediaScope {
 public:
  // Adds the normalised path and its canonical path. Fails only when no entry can be formed.
  Status add(const std::string& path);

  // Whether an absolute, normalised path equals an entry or lies below one, with no component
  // below the entry beginning with ".".
  bool covers(std::string_view path) const;

  // The whole rule for a request: ".." components and NUL bytes are refused, the file's
  // canonical path is checked against the entries.
  ScopeDecision resolve(std::string_view decoded_path) const;

  // resolve(), then the open: the path is judged again by the descriptor's own path, so a folder
  // swapped for a link between the check and the open is refused, not followed out of the scope.
  // `before_open` runs between the two with the path about to be opened (tests stage the swap
  // there). Every server of media opens through this.
  OpenedMedia open(std::string_view decoded_path,
                   const std::function<void(const std::string&)>& before_open = {}) const;

  std::vector<std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace narvi::play_root
