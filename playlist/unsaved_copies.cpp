#include "playlist/unsaved_copies.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/file_handles.hpp"
#include "core/json5.hpp"
#include "core/json_text.hpp"
#include "core/path.hpp"
#include "core/sha256.hpp"
#include "playlist/document.hpp"
#include "playlist/file_replace.hpp"

namespace narvi {
namespace {

// A copy is one line of JSON that describes it, a line feed, then the document's text exactly
// as the page sent it. The description carries the document's length and digest, so a copy cut
// short or damaged on disk is told apart from a whole one.
constexpr std::string_view kFormat = "narvi-author unsaved copy";
constexpr std::int64_t kVersion = 1;

// Far above any document the bridge can carry; a larger file is not one of ours.
constexpr off_t kMaxCopyBytes = off_t{96} << 20;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Like `mkdir -p`, but every folder it creates is the user's alone: the copies hold their work.
Status create_private_folders(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return success();
  int error = errno;
  if (error == ENOENT) {
    const std::string parent = path::parent(path::normalise(dir));
    if (path::normalise(parent) != path::normalise(dir)) {
      if (Status made = create_private_folders(parent); !made) return made;
      if (::mkdir(dir.c_str(), 0700) == 0) return success();
      error = errno;
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return success();
  return fail(os_error_text(error));
}

std::string copies_folder(const std::string& folder) { return path::join(folder, "unsaved"); }

bool is_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string header(const std::string& play_root, std::int64_t time_ms,
                   const std::optional<std::string>& digest, std::string_view document) {
  std::string out = "{\"format\":";
  json::append_string(out, kFormat);
  out += ",\"version\":" + std::to_string(kVersion) + ",\"play_root\":";
  json::append_string(out, play_root);
  out += ",\"time\":" + std::to_string(time_ms) + ",\"digest\":";
  if (digest)
    json::append_string(out, *digest);
  else
    out += "null";
  out += ",\"document_bytes\":" + std::to_string(document.size()) + ",\"document_sha256\":";
  json::append_string(out, sha256_hex(document));
  out += '}';
  return out;
}

// Reads a whole regular file; the failure is the reason a user is given.
Result<std::optional<std::string>> read_copy_file(const std::string& file) {
  const FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(os_error_text(errno));
  }
  struct stat info;
  if (::fstat(in.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("it is not a file");
  if (info.st_size > kMaxCopyBytes) return fail("it is far larger than any copy");
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n = ::read(in.get(), text.data() + filled, text.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  return std::optional<std::string>(std::move(text));
}

// The copy a file's text holds, or the reason it is not a readable copy of `play_root`.
Result<UnsavedCopy> parse_copy(std::string_view text, const std::string& play_root) {
  const std::size_t line_end = text.find('\n');
  Result<json::Value> described = json5::parse(text.substr(0, line_end));
  if (line_end == std::string_view::npos || !described || !described->is_object())
    return fail("it is not a copy this program wrote, or it is damaged");
  const json::Value& about = *described;
  const json::Value* format = about.find("format");
  const json::Value* version = about.find("version");
  if (format == nullptr || !format->is_string() || format->as_string() != kFormat)
    return fail("it is not a copy this program wrote");
  if (version == nullptr || !version->is_integer() || version->as_integer() != kVersion)
    return fail("it was written in another format, by another version of this program");

  const json::Value* root = about.find("play_root");
  const json::Value* time = about.find("time");
  const json::Value* digest = about.find("digest");
  const json::Value* bytes = about.find("document_bytes");
  const json::Value* document_digest = about.find("document_sha256");
  if (root == nullptr || !root->is_string() || time == nullptr || !time->is_integer() ||
      digest == nullptr ||
      !(digest->is_null() || (digest->is_string() && is_digest(digest->as_string()))) ||
      bytes == nullptr || !bytes->is_integer() || document_digest == nullptr ||
      !document_digest->is_string())
    return fail("its description is damaged");
  if (root->as_string() != play_root)
    return fail("it belongs to another play-root, " + root->as_string());

  const std::string_view document = text.substr(line_end + 1);
  if (bytes->as_integer() < 0 || static_cast<std::uint64_t>(bytes->as_integer()) != document.size())
    return fail("it is cut short or damaged");
  if (sha256_hex(document) != document_digest->as_string()) return fail("it is damaged");
  if (Status fits = check_editor_document(document); !fits)
    return fail("it does not hold a playlist the editor can open: " + fits.error());

  UnsavedCopy copy;
  copy.play_root = play_root;
  copy.time_ms = time->as_integer();
  if (digest->is_string()) copy.digest = digest->as_string();
  copy.document = std::string(document);
  return copy;
}

// Gives an unreadable copy a name of its own beside the others, where nothing reads it again and
// the user can still find it. The answer is where it went.
Result<std::string> move_aside(const std::string& file) {
  const std::string base = file + ".unreadable-" + std::to_string(now_ms());
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    // Never over another file put aside before.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return aside;
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
  return fail(os_error_text(EEXIST));
}

}  // namespace

Status check_editor_document(std::string_view text) {
  // What the page's own reader takes: JSON, none of JSON5's additions.
  if (!nlohmann::json::accept(text.begin(), text.end())) return fail("it is not JSON");
  Result<json::Value> parsed = json5::parse(text);
  if (!parsed) return fail(parsed.error());
  Result<PlaylistFile> doc = read_document(*parsed);
  if (!doc) return fail(doc.error());
  // The editor holds these on every document and item; one written by it has them all.
  for (std::string_view name : {"play_start", "media_path", "playlist"})
    if (parsed->find(name) == nullptr) return fail("missing field `" + std::string(name) + "`");
  for (const json::Value& item : parsed->find("playlist")->as_array())
    for (std::string_view name : {"serial_triggers", "time_triggers"})
      if (item.find(name) == nullptr) return fail("missing field `" + std::string(name) + "`");
  return success();
}

UnsavedCopies::UnsavedCopies(std::function<Result<std::string>()> folder)
    : folder_(std::move(folder)) {}

std::string UnsavedCopies::file_for(const std::string& folder, const std::string& play_root) {
  // Named by the digest of the path text: any path, of any length and any bytes, gives a short
  // name of its own, and the same text always the same name.
  return path::join(copies_folder(folder), sha256_hex(play_root) + ".copy");
}

void UnsavedCopies::note(const std::string& play_root, bool held) {
  const std::lock_guard lock(mutex_);
  if (held)
    held_.insert(play_root);
  else
    held_.erase(play_root);
}

bool UnsavedCopies::holds_any() const {
  const std::lock_guard lock(mutex_);
  return !held_.empty();
}

Status UnsavedCopies::keep(const std::string& play_root, const std::optional<std::string>& digest,
                           std::string_view document) {
  if (digest && !is_digest(*digest)) return fail("the digest is not a SHA-256 in hexadecimal");
  if (Status fits = check_editor_document(document); !fits)
    return fail("the document is not one the editor can open again: " + fits.error());
  Result<std::string> folder = folder_();
  if (!folder) return fail(std::move(folder).error());
  if (Status made = create_private_folders(copies_folder(*folder)); !made) return made;

  std::string text = header(play_root, now_ms(), digest, document);
  text += '\n';
  text += document;
  detail::ReplaceOptions options;
  options.mode = 0600;
  if (Status written = detail::replace_file(file_for(*folder, play_root), text,
                                            detail::system_file_ops(), options);
      !written)
    return written;
  note(play_root, true);
  return success();
}

Status UnsavedCopies::discard(const std::string& play_root) {
  Result<std::string> folder = folder_();
  if (!folder) return fail(std::move(folder).error());
  if (::unlink(file_for(*folder, play_root).c_str()) != 0 && errno != ENOENT)
    return fail(os_error_text(errno));
  note(play_root, false);
  return success();
}

Result<std::optional<UnsavedCopy>> UnsavedCopies::read(const std::string& play_root) {
  // Without a state folder no copy can have been kept.
  Result<std::string> folder = folder_();
  if (!folder) return std::optional<UnsavedCopy>();
  const std::string file = file_for(*folder, play_root);
  Result<std::optional<std::string>> text = read_copy_file(file);
  std::string reason;
  if (text && !text->has_value()) {
    note(play_root, false);
    return std::optional<UnsavedCopy>();
  }
  if (text) {
    Result<UnsavedCopy> copy = parse_copy(**text, play_root);
    if (copy) {
      note(play_root, true);
      return std::optional<UnsavedCopy>(std::move(copy).value());
    }
    reason = copy.error();
  } else {
    reason = text.error();
  }

  std::string told =
      "The unsaved changes kept for this play-root could not be read (" + reason + ").";
  Result<std::string> aside = move_aside(file);
  if (aside) {
    note(play_root, false);
    told += " The copy was moved to " + *aside + ".";
  } else {
    told +=
        " It could not be moved aside either (" + aside.error() + "); it stays at " + file + ".";
  }
  return fail(std::move(told));
}

}  // namespace narvi
