#include "playlist/unsaved_copies.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json5.hpp"
#include "core/json_text.hpp"
#include "core/path.hpp"
#include "core/sha256.hpp"
#include "playlist/document.hpp"

namespace narvi {
namespace {

// A copy is one line of JSON that describes it, a line feed, then the document's text exactly
// as the page sent it. The description carries the document's length and digest, so a copy cut
// short or damaged on disk is told apart from a whole one.
constexpr std::string_view kFormat = "narvi-author unsaved copy";
constexpr std::int64_t kVersion = 1;

// Far above any document the bridge can carry; a larger file is not one of ours.
constexpr off_t kMaxCopyBytes = off_t{96} << 20;

// The names in the copies' folder. A copy is "<play-root key>-<window>.copy" (a copy of the first
// version of this program, one per play-root, is "<play-root key>.copy"); the file being written
// to replace it is ".<copy's name>.<random>.tmp", locked by its writer from the start; a copy put
// aside as unreadable is "<copy's name>.unreadable-<milliseconds>[-<n>]".
constexpr std::size_t kKeyDigits = 64;
constexpr std::size_t kWindowDigits = 16;
constexpr std::size_t kTemporaryDigits = 12;
constexpr std::string_view kCopySuffix = ".copy";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kAsideMark = ".unreadable-";

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t ms_of(const timespec& t) {
  return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

bool is_hex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_digest(std::string_view text) { return is_hex(text, 64); }

std::string random_hex(std::size_t digits) {
  std::string bytes(digits / 2, '\0');
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    // Without the kernel's randomness, a name that differs from any other this process or
    // another makes is all that is needed.
    const auto mix =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(mix >> (8 * (i % 8)));
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

bool is_copy_name(std::string_view name) {
  if (!name.ends_with(kCopySuffix)) return false;
  name.remove_suffix(kCopySuffix.size());
  if (name.size() == kKeyDigits) return is_hex(name, kKeyDigits);
  return name.size() == kKeyDigits + 1 + kWindowDigits && name[kKeyDigits] == '-' &&
         is_hex(name.substr(0, kKeyDigits), kKeyDigits) &&
         is_hex(name.substr(kKeyDigits + 1), kWindowDigits);
}

// The copy a temporary file was to replace, when `name` is one.
std::optional<std::string_view> temporary_of(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) return std::nullopt;
  name.remove_prefix(1);
  name.remove_suffix(kTemporarySuffix.size());
  if (name.size() < kTemporaryDigits + 1 || name[name.size() - kTemporaryDigits - 1] != '.' ||
      !is_hex(name.substr(name.size() - kTemporaryDigits), kTemporaryDigits))
    return std::nullopt;
  name.remove_suffix(kTemporaryDigits + 1);
  if (!is_copy_name(name)) return std::nullopt;
  return name;
}

// When a copy was put aside, when `name` is one put aside.
std::optional<std::int64_t> put_aside_at(std::string_view name) {
  const std::size_t mark = name.find(kAsideMark);
  if (mark == std::string_view::npos || !is_copy_name(name.substr(0, mark))) return std::nullopt;
  std::string_view rest = name.substr(mark + kAsideMark.size());
  rest = rest.substr(0, rest.find('-'));
  if (rest.empty() || rest.size() > 18) return std::nullopt;
  std::int64_t at = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    at = at * 10 + (c - '0');
  }
  return at;
}

// The path a play-root is known by in the copies: links and spelling resolved, so that "/a/",
// "/a//." and a link to "/a" find the same copies.
std::string canonical_root(const std::string& play_root) {
  Result<std::string> resolved = path::canonical(play_root);
  return resolved ? std::move(resolved).value() : path::normalise(play_root);
}

// Which folder is at a path: its inode number and, where the file system keeps one, the moment it
// was made. Another folder later at the same path (another drive mounted there, or the folder
// removed and made anew) differs in one of them; inode numbers alone are not kept by every file
// system from one mount to the next, so the moment decides where there is one.
struct FolderIdentity {
  std::string inode;
  std::optional<std::string> born;
};

std::optional<FolderIdentity> identity_of(const std::string& folder) {
  struct statx info {};
  if (::statx(AT_FDCWD, folder.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &info) !=
          0 ||
      !S_ISDIR(info.stx_mode))
    return std::nullopt;
  FolderIdentity identity{std::to_string(info.stx_ino), std::nullopt};
  if ((info.stx_mask & STATX_BTIME) != 0 && (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec))
    identity.born =
        std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec);
  return identity;
}

bool same_folder(const FolderIdentity& a, const FolderIdentity& b) {
  if (a.born && b.born) return *a.born == *b.born;
  return a.inode == b.inode;
}

std::string header(const std::string& program, const std::string& play_root,
                   const std::optional<FolderIdentity>& folder, std::int64_t time_ms,
                   const std::optional<std::string>& digest, std::string_view document) {
  std::string out = "{\"format\":";
  json::append_string(out, kFormat);
  out += ",\"version\":" + std::to_string(kVersion) + ",\"program\":";
  json::append_string(out, program);
  out += ",\"play_root\":";
  json::append_string(out, play_root);
  out += ",\"folder\":";
  if (folder) {
    out += "{\"inode\":";
    json::append_string(out, folder->inode);
    out += ",\"born\":";
    if (folder->born)
      json::append_string(out, *folder->born);
    else
      out += "null";
    out += '}';
  } else {
    out += "null";
  }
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

// What a copy's text holds: the copy, or why it is not one this program can take back.
struct Parsed {
  std::optional<UnsavedCopy> copy;
  std::string fault;
  // Written by a newer version of the program (in `fault`, which one): it stays where it is.
  bool newer = false;
};

Parsed parse_copy(std::string_view text, const std::string& play_root) {
  const auto fault = [](std::string why) { return Parsed{std::nullopt, std::move(why), false}; };
  const std::size_t line_end = text.find('\n');
  Result<json::Value> described = json5::parse(text.substr(0, line_end));
  if (line_end == std::string_view::npos || !described || !described->is_object())
    return fault("it is not a copy this program wrote, or it is damaged");
  const json::Value& about = *described;
  const json::Value* format = about.find("format");
  const json::Value* version = about.find("version");
  if (format == nullptr || !format->is_string() || format->as_string() != kFormat)
    return fault("it is not a copy this program wrote");
  if (version != nullptr && version->is_integer() && version->as_integer() > kVersion) {
    const json::Value* program = about.find("program");
    Parsed newer = fault(program != nullptr && program->is_string() && !program->as_string().empty()
                             ? "version " + program->as_string()
                             : "a newer version");
    newer.newer = true;
    return newer;
  }
  if (version == nullptr || !version->is_integer() || version->as_integer() != kVersion)
    return fault("it was written in another format, by another version of this program");

  const json::Value* root = about.find("play_root");
  const json::Value* time = about.find("time");
  const json::Value* digest = about.find("digest");
  const json::Value* bytes = about.find("document_bytes");
  const json::Value* document_digest = about.find("document_sha256");
  const json::Value* folder = about.find("folder");
  if (root == nullptr || !root->is_string() || time == nullptr || !time->is_integer() ||
      digest == nullptr ||
      !(digest->is_null() || (digest->is_string() && is_digest(digest->as_string()))) ||
      bytes == nullptr || !bytes->is_integer() || document_digest == nullptr ||
      !document_digest->is_string())
    return fault("its description is damaged");
  // Copies of the first version carry the path as it was opened, not yet resolved.
  if (root->as_string() != play_root && canonical_root(root->as_string()) != play_root)
    return fault("it belongs to another play-root, " + root->as_string());

  const std::string_view document = text.substr(line_end + 1);
  if (bytes->as_integer() < 0 || static_cast<std::uint64_t>(bytes->as_integer()) != document.size())
    return fault("it is cut short or damaged");
  if (sha256_hex(document) != document_digest->as_string()) return fault("it is damaged");
  if (Status fits = check_editor_document(document); !fits)
    return fault("it does not hold a playlist the editor can open: " + fits.error());

  UnsavedCopy copy;
  copy.play_root = play_root;
  copy.time_ms = time->as_integer();
  if (digest->is_string()) copy.digest = digest->as_string();
  copy.document = std::string(document);
  // Copies of the first version do not say which folder they were made in.
  if (folder != nullptr && folder->is_object()) {
    const json::Value* inode = folder->find("inode");
    const json::Value* born = folder->find("born");
    const std::optional<FolderIdentity> now = identity_of(play_root);
    if (inode != nullptr && inode->is_string() && now) {
      FolderIdentity then{inode->as_string(), std::nullopt};
      if (born != nullptr && born->is_string()) then.born = born->as_string();
      copy.other_folder = !same_folder(then, *now);
    }
  }
  return Parsed{std::move(copy), {}, false};
}

// The folder of the copies, opened component by component: the part of the path that the user's
// settings name is followed as it is, links included, but the program's own folder and the copies'
// folder are never reached through a link, and are used only while they are this user's alone.
struct CopiesFolder {
  FileDescriptor fd;
  std::string path;
};

struct FolderFailure {
  std::string text;
  // Nothing can be kept there at all (no folder, not a folder, a link, not the user's alone): no
  // copy is to be had from it. Otherwise a failure of the system that may pass.
  bool holds_nothing;
};

std::string permission_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::variant<CopiesFolder, FolderFailure> open_copies_folder(const std::string& state,
                                                             bool create) {
  const auto nothing = [](std::string text) { return FolderFailure{std::move(text), true}; };
  if (!path::is_absolute(state))
    return nothing("the state folder " + state + " is not a full path");
  const path::Components parts = path::split(state);
  if (parts.parts.empty()) return nothing("the state folder cannot be the root folder");
  std::vector<std::string_view> names = parts.parts;
  names.push_back("unsaved");
  const std::size_t own_from = parts.parts.size() - 1;

  FileDescriptor dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return FolderFailure{"/ cannot be opened: " + os_error_text(errno), false};
  std::string at;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name(names[i]);
    const bool own = i >= own_from;
    at += '/';
    at += name;
    if (name == "..") return nothing("the state folder " + state + " goes up with \"..\"");
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (own ? O_NOFOLLOW : 0);
    FileDescriptor next(::openat(dir.get(), name.c_str(), flags));
    if (!next && errno == ENOENT && create) {
      if (::mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
        return FolderFailure{at + " could not be made: " + os_error_text(errno), false};
      next = FileDescriptor(::openat(dir.get(), name.c_str(), flags));
    }
    if (!next) {
      const int error = errno;
      struct stat info;
      if (own && (error == ELOOP || error == ENOTDIR) &&
          ::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode))
        return nothing(at + " is a link, and links are not followed there");
      if (error == ENOENT) return nothing(at + " does not exist");
      if (error == ENOTDIR) return nothing(at + " is not a folder");
      return FolderFailure{at + " cannot be opened: " + os_error_text(error), false};
    }
    if (own) {
      struct stat info;
      if (::fstat(next.get(), &info) != 0)
        return FolderFailure{at + " cannot be opened: " + os_error_text(errno), false};
      if (info.st_uid != ::geteuid()) return nothing(at + " belongs to another user");
      if ((info.st_mode & 022) != 0)
        return nothing(at + " may be changed by other users (its permissions are " +
                       permission_text(info.st_mode) + ")");
    }
    dir = std::move(next);
  }
  return CopiesFolder{std::move(dir), std::move(at)};
}

// The names in a folder, read through a descriptor of its own.
Result<std::vector<std::string>> names_in(int dir) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  DirectoryHandle listing(::fdopendir(fd));
  if (!listing) {
    const int error = errno;
    ::close(fd);
    return fail(os_error_text(error));
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return fail(os_error_text(errno));
  return names;
}

// Opens `name` without following a link and takes its lock, which only a file no window holds
// gives; 0, or the errno that says why not (EWOULDBLOCK: a window holds it; ENOENT: gone).
int take(int dir, const std::string& name, FileDescriptor& out) {
  // A window that replaces its copy locks the new file before it takes the name, so the file
  // locked here may be one it has just replaced; the name is asked again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    FileDescriptor fd(
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return errno;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EINTR ? EWOULDBLOCK : errno;
    struct stat held, named;
    if (::fstat(fd.get(), &held) != 0) return errno;
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      out = std::move(fd);
      return 0;
    }
  }
  return EWOULDBLOCK;
}

// Reads a whole copy through its descriptor. The failure is the reason a user is given, and
// `content` whether the fault is in what is there (else the system failed to read it).
Result<std::string> read_copy(int fd, bool& content) {
  content = false;
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  content = true;
  if (!S_ISREG(info.st_mode)) return fail("it is not a file");
  if (info.st_size > kMaxCopyBytes) return fail("it is far larger than any copy");
  content = false;
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n =
        ::pread(fd, text.data() + filled, text.size() - filled, static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  return text;
}

// Gives an unreadable copy a name of its own beside the others, where nothing reads it again and
// the user can still find it. The answer is the name it got.
Result<std::string> move_aside(int dir, const std::string& name) {
  const std::string base = name + std::string(kAsideMark) + std::to_string(now_ms());
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    // Never over another file put aside before.
    if (::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
  return fail(os_error_text(EEXIST));
}

// Why a copy is not kept: a read would refuse it.
std::string too_large(std::size_t document_bytes) {
  return "the show is too large to keep a copy of (" +
         std::to_string((document_bytes + (1 << 20) - 1) >> 20) + " MB; a copy holds at most " +
         std::to_string(kMaxKeptDocumentBytes >> 20) + " MB)";
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

// Removes what no window will read or finish again: files put aside long ago, temporary files
// no process is writing, and copies that no window holds, written long ago, of a play-root not
// opened since (an opening marks the copies of its play-root as looked at).
void sweep(int dir) {
  Result<std::vector<std::string>> names = names_in(dir);
  if (!names) return;
  const std::int64_t now = now_ms();
  for (const std::string& name : *names) {
    if (const auto at = put_aside_at(name)) {
      if (now - *at > kCopySweepAgeMs) ::unlinkat(dir, name.c_str(), 0);
      continue;
    }
    const bool temporary = temporary_of(name).has_value();
    if (!temporary && !is_copy_name(name)) continue;
    struct stat info;
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    if (!temporary && (now - ms_of(info.st_mtim) <= kCopySweepAgeMs ||
                       now - ms_of(info.st_atim) <= kCopySweepAgeMs))
      continue;
    FileDescriptor held;
    if (take(dir, name, held) == 0) ::unlinkat(dir, name.c_str(), 0);
  }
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

UnsavedCopies::UnsavedCopies(std::function<Result<std::string>()> folder,
                             std::string program_version)
    : folder_(std::move(folder)), program_version_(std::move(program_version)) {}

UnsavedCopies::~UnsavedCopies() = default;

std::string UnsavedCopies::name_prefix_for(const std::string& play_root) {
  // The digest of the resolved path: any path, of any length and any bytes, gives a short name
  // of its own, and the same folder always the same name.
  return sha256_hex(canonical_root(play_root));
}

bool UnsavedCopies::holds_any() const {
  const std::lock_guard lock(mutex_);
  bool held = false;
  for (const auto& [root, slot] : slots_) {
    if (slot.failed) return false;
    held = held || (slot.file && slot.current);
  }
  return held;
}

Status UnsavedCopies::keep(const std::string& play_root, const std::optional<std::string>& digest,
                           std::string_view document) {
  const std::lock_guard lock(mutex_);
  const std::string root = canonical_root(play_root);
  Slot& slot = slots_[root];
  const auto failed = [&slot](std::string why) -> Status {
    slot.failed = true;
    return fail(std::move(why));
  };
  if (digest && !is_digest(*digest)) return failed("the digest is not a SHA-256 in hexadecimal");
  if (document.size() > kMaxKeptDocumentBytes) return failed(too_large(document.size()));
  if (Status fits = check_editor_document(document); !fits)
    return failed("the document is not one the editor can open again: " + fits.error());
  Result<std::string> state = folder_();
  if (!state) return failed(std::move(state).error());
  auto opened = open_copies_folder(*state, true);
  if (auto* problem = std::get_if<FolderFailure>(&opened)) return failed(problem->text);
  const int dir = std::get<CopiesFolder>(opened).fd.get();
  if (!swept_) {
    swept_ = true;
    sweep(dir);
  }

  if (slot.name.empty())
    slot.name = name_prefix_for(root) + "-" + random_hex(kWindowDigits) + std::string(kCopySuffix);
  std::string text = header(program_version_, root, identity_of(root), now_ms(), digest, document);
  text += '\n';
  // The description holds the play-root's path, which may be long.
  if (text.size() + document.size() > static_cast<std::size_t>(kMaxCopyBytes))
    return failed(too_large(document.size()));
  std::string temporary;
  FileDescriptor fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temporary =
        "." + slot.name + "." + random_hex(kTemporaryDigits) + std::string(kTemporarySuffix);
    fd = FileDescriptor(::openat(dir, temporary.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                 0600));
    if (!fd && errno != EEXIST) return failed(os_error_text(errno));
  }
  if (!fd) return failed(os_error_text(EEXIST));
  const auto abandon = [&](std::string why) {
    fd.close();
    ::unlinkat(dir, temporary.c_str(), 0);
    return failed(std::move(why));
  };
  // Locked before it has its name, so that no other window ever takes it for a copy left behind.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return abandon(os_error_text(errno));
  if (::fchmod(fd.get(), 0600) != 0) return abandon(os_error_text(errno));
  if (Status written = write_all(fd.get(), text); !written) return abandon(written.error());
  if (Status written = write_all(fd.get(), document); !written) return abandon(written.error());
  if (::fsync(fd.get()) != 0) return abandon(os_error_text(errno));
  // This window's copy is replaced; a new one never takes the place of anything.
  const int renamed =
      slot.file ? ::renameat(dir, temporary.c_str(), dir, slot.name.c_str())
                : ::renameat2(dir, temporary.c_str(), dir, slot.name.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) return abandon(os_error_text(errno));
  // The copy is whole either way; a folder that cannot be flushed is no reason to fail.
  ::fsync(dir);
  slot.file = std::move(fd);
  slot.current = true;
  slot.failed = false;
  return success();
}

Status UnsavedCopies::discard(const std::string& play_root) {
  const std::lock_guard lock(mutex_);
  const auto found = slots_.find(canonical_root(play_root));
  if (found == slots_.end()) return success();
  Slot& slot = found->second;
  if (!slot.file) {
    slots_.erase(found);
    return success();
  }
  Result<std::string> state = folder_();
  if (!state) return fail(std::move(state).error());
  auto opened = open_copies_folder(*state, false);
  if (auto* problem = std::get_if<FolderFailure>(&opened)) return fail(problem->text);
  const int dir = std::get<CopiesFolder>(opened).fd.get();
  // Only the file this window holds: whatever else has come to have its name stays.
  struct stat held, named;
  if (::fstat(slot.file.get(), &held) != 0) return fail(os_error_text(errno));
  if (::fstatat(dir, slot.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
      ::unlinkat(dir, slot.name.c_str(), 0) != 0 && errno != ENOENT)
    return fail(os_error_text(errno));
  slots_.erase(found);
  return success();
}

Result<std::optional<UnsavedCopy>> UnsavedCopies::read(const std::string& play_root) {
  const std::lock_guard lock(mutex_);
  const std::string root = canonical_root(play_root);
  // Without a state folder no copy can have been kept.
  Result<std::string> state = folder_();
  if (!state) return std::optional<UnsavedCopy>();
  auto opened = open_copies_folder(*state, false);
  if (auto* problem = std::get_if<FolderFailure>(&opened)) {
    if (problem->holds_nothing) return std::optional<UnsavedCopy>();
    return fail("The unsaved changes kept for this play-root could not be looked for (" +
                problem->text + "); whatever is kept there stays.");
  }
  const CopiesFolder& folder = std::get<CopiesFolder>(opened);
  const int dir = folder.fd.get();
  Result<std::vector<std::string>> names = names_in(dir);
  if (!names)
    return fail("The unsaved changes kept for this play-root could not be looked for (" +
                folder.path + " cannot be read: " + names.error() +
                "); whatever is kept there stays.");

  Slot* own = nullptr;
  if (auto found = slots_.find(root); found != slots_.end() && found->second.file)
    own = &found->second;
  const std::string prefix = name_prefix_for(root);
  struct Candidate {
    std::string name;
    timespec written;
  };
  std::vector<Candidate> candidates;
  const timespec looked_at[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
  for (const std::string& name : *names) {
    if (!name.starts_with(prefix) && !name.starts_with("." + prefix)) continue;
    struct stat info;
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (temporary_of(name)) {
      // Left by a window that ended while it wrote.
      FileDescriptor held;
      if (take(dir, name, held) == 0) ::unlinkat(dir, name.c_str(), 0);
      continue;
    }
    if (!is_copy_name(name)) continue;
    // The play-root was opened: its copies are not yet for the sweep.
    if (S_ISREG(info.st_mode)) ::utimensat(dir, name.c_str(), looked_at, AT_SYMLINK_NOFOLLOW);
    candidates.push_back({name, info.st_mtim});
  }
  // Only now that this play-root's copies are marked as looked at.
  if (!swept_) {
    swept_ = true;
    sweep(dir);
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec > b.written.tv_sec;
    if (a.written.tv_nsec != b.written.tv_nsec) return a.written.tv_nsec > b.written.tv_nsec;
    return a.name < b.name;
  });

  std::string newer;  // why the newest copy written by a newer version cannot be read
  for (const Candidate& candidate : candidates) {
    const std::string file = path::join(folder.path, candidate.name);
    const bool ours = own != nullptr && own->name == candidate.name;
    FileDescriptor taken;
    int error = 0;
    if (!ours) error = take(dir, candidate.name, taken);
    if (error == EWOULDBLOCK || error == ENOENT) continue;  // a window's own, or gone
    std::string reason;
    bool content = error == ELOOP;
    if (error == ELOOP) {
      reason = "it is a link, not a file";
    } else if (error != 0) {
      reason = os_error_text(error);
    } else {
      Result<std::string> text = read_copy(ours ? own->file.get() : taken.get(), content);
      if (!text) {
        reason = text.error();
      } else {
        Parsed parsed = parse_copy(*text, root);
        if (parsed.copy) {
          if (!ours) {
            // From now on it is this window's copy; one it held before goes to whoever opens
            // the play-root next.
            Slot& slot = slots_[root];
            slot.name = candidate.name;
            slot.file = std::move(taken);
          }
          Slot& slot = slots_[root];
          slot.current = true;
          slot.failed = false;
          parsed.copy->play_root = play_root;
          return std::optional<UnsavedCopy>(std::move(*parsed.copy));
        }
        if (parsed.newer) {
          if (newer.empty())
            newer = "The unsaved changes kept for this play-root were written by " + parsed.fault +
                    " of this program, which is newer than this one" +
                    (program_version_.empty() ? "" : " (" + program_version_ + ")") +
                    ", and cannot be read here. They stay at " + file +
                    "; open the play-root with that version to get them back.";
          continue;
        }
        content = true;
        reason = parsed.fault;
      }
    }
    std::string told =
        "The unsaved changes kept for this play-root could not be read (" + reason + ").";
    if (!content) return fail(told + " The copy stays at " + file + ".");
    Result<std::string> aside = move_aside(dir, candidate.name);
    if (ours) slots_.erase(root);
    if (aside)
      told += " The copy was moved to " + path::join(folder.path, *aside) + ".";
    else
      told +=
          " It could not be moved aside either (" + aside.error() + "); it stays at " + file + ".";
    return fail(std::move(told));
  }
  if (!newer.empty()) return fail(std::move(newer));
  return std::optional<UnsavedCopy>();
}

}  // namespace narvi
