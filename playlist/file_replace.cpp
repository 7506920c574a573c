#include "playlist/file_replace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "core/file_handles.hpp"
#include "core/path.hpp"

namespace narvi::detail {
namespace {

constexpr int max_link_hops = 40;
constexpr std::size_t random_hex_digits = 12;

Failure<std::string> os_failure(int errnum) { return fail(os_error_text(errnum)); }

// Where the bytes of `file` really live: symbolic links followed one by one, so that a dangling
// link still names the file to create.
Result<std::string> follow_links(std::string file) {
  for (int hop = 0; hop < max_link_hops; ++hop) {
    struct stat info;
    if (::lstat(file.c_str(), &info) != 0) {
      if (errno == ENOENT) return file;
      return os_failure(errno);
    }
    if (!S_ISLNK(info.st_mode)) return file;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
    if (n < 0) return os_failure(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return os_failure(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    file = path::is_absolute(target) ? target : path::join(path::parent(file), target);
  }
  return os_failure(ELOOP);
}

std::string random_hex() {
  unsigned char bytes[random_hex_digits / 2];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): uniqueness is all that is needed here.
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t mix = now ^ (static_cast<std::uint64_t>(::getpid()) << 40);
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

bool is_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Temporary files of an earlier save that was killed before it could rename or remove them.
void remove_stale_temporaries(const std::string& folder, const std::string& prefix) {
  const DirectoryHandle dir = open_directory(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + random_hex_digits + temporary_suffix.size()) continue;
    if (!name.starts_with(prefix) || !name.ends_with(temporary_suffix)) continue;
    if (!is_hex(name.substr(prefix.size(), random_hex_digits))) continue;
    const std::string stale = path::join(folder, name);
    struct stat info;
    if (::lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(stale.c_str());
  }
}

}  // namespace

FileOps system_file_ops() { return FileOps{::write, ::fsync, ::rename}; }

std::string temporary_prefix(std::string_view target_name) {
  std::string prefix;
  prefix.reserve(target_name.size() + 2);
  prefix += '.';
  prefix += target_name;
  prefix += '.';
  return prefix;
}

Status replace_file(const std::string& path, std::string_view text, const FileOps& ops,
                    const ReplaceOptions& options) {
  Result<std::string> followed = follow_links(path);
  if (!followed) return fail(std::move(followed).error());
  const std::string& target = followed.value();

  // Ask the target itself whether we may write it, so that a read-only playlist is refused
  // exactly as writing it in place would be, before anything is created.
  struct stat existing;
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    const FileDescriptor probe(
        ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!probe) return os_failure(errno);
  }

  const std::string folder = path::parent(target);
  const std::size_t slash = target.rfind('/');
  const std::string prefix =
      temporary_prefix(slash == std::string::npos ? target : target.substr(slash + 1));
  remove_stale_temporaries(folder, prefix);

  std::string temporary;
  FileDescriptor fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temporary = path::join(folder, prefix + random_hex() + std::string(temporary_suffix));
    const mode_t creation_mode = options.mode ? *options.mode : exists ? 0600 : 0666;
    fd = FileDescriptor(::open(temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, creation_mode));
    if (!fd && errno != EEXIST) return os_failure(errno);
  }
  if (!fd) return os_failure(EEXIST);

  auto abandon = [&](int errnum) {
    fd.close();
    ::unlink(temporary.c_str());
    return os_failure(errnum);
  };

  if (options.mode) {
    // The umask may have taken bits away at creation.
    if (::fchmod(fd.get(), *options.mode) != 0) return abandon(errno);
  } else if (exists) {
    // Owner first: changing it may clear set-id bits that the mode then restores. Only a
    // privileged process may give the file away; anyone else keeps it as their own.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
      (void)!::fchown(fd.get(), existing.st_uid, existing.st_gid);
    if (::fchmod(fd.get(), existing.st_mode & 07777) != 0) return abandon(errno);
  }

  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ops.write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ops.fsync(fd.get()) != 0) return abandon(errno);
  if (fd.close() != 0) return abandon(errno);
  if (options.before_replacing) {
    Status wanted = options.before_replacing(target);
    if (!wanted) {
      ::unlink(temporary.c_str());
      return wanted;
    }
  }
  if (ops.rename(temporary.c_str(), target.c_str()) != 0) return abandon(errno);

  // Make the rename itself durable; the new text is complete either way, so a folder that cannot
  // be flushed is no reason to report a failure.
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return success();
}

}  // namespace narvi::detail
