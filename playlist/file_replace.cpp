#include "playlist/file_replace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A lock of the open file description rather than of the process: it conflicts between two
// descriptors of one process as well, and closing some other descriptor of the file (as a sweep
// in the same process does) does not drop it, which a process-wide record lock would.
bool try_lock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Temporary files that no process is writing: their writer was killed before it could rename or
// remove them. A writer holds the lock of its temporary from just after creating it until its
// name is gone, so a lock taken here means that the file is nobody's; the name is checked to lead
// to the locked file still, since its writer may have renamed it into place meanwhile.
void remove_stale_temporaries(const std::string& folder, const std::string& prefix) {
  const DirectoryHandle dir = open_directory(folder.c_str());
  if (!dir) return;
  const int at = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + random_hex_digits + temporary_suffix.size()) continue;
    if (!name.starts_with(prefix) || !name.ends_with(temporary_suffix)) continue;
    if (!is_hex(name.substr(prefix.size(), random_hex_digits))) continue;
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    short type = F_RDLCK;
    FileDescriptor held(::openat(at, entry->d_name, O_RDONLY | flags));
    if (!held && errno == EACCES) {
      // It carries over the bits of a playlist that may be written and not read.
      held = FileDescriptor(::openat(at, entry->d_name, O_WRONLY | flags));
      type = F_WRLCK;
    }
    if (!held) continue;
    struct stat locked, named;
    if (::fstat(held.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) continue;
    if (!try_lock(held.get(), type)) continue;  // being written
    if (::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, locked))
      ::unlinkat(at, entry->d_name, 0);
  }
}

// A temporary file of our own, locked against the sweeps of other calls: empty when none could be
// made, errno telling why.
FileDescriptor create_temporary(const std::string& folder, const std::string& prefix, mode_t mode,
                                std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = path::join(folder, prefix + random_hex() + std::string(temporary_suffix));
    FileDescriptor fd(
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd) {
      if (errno == EEXIST) continue;
      return fd;
    }
    // Between the creation and the lock, another call's sweep may have taken the new file for a
    // stale one: it holds the lock then, or has removed the name. Either way it is given up and
    // another name tried. Where the file system has no such locks the sweeps cannot take them
    // either and leave every temporary alone.
    if (!try_lock(fd.get(), F_WRLCK)) {
      if (errno == EAGAIN || errno == EACCES) continue;
    }
    struct stat held, named;
    if (::fstat(fd.get(), &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
        same_file(held, named))
      return fd;
  }
  errno = EEXIST;
  return FileDescriptor();
}

// Renaming without replacing, on file systems without RENAME_NOREPLACE (NFS among them) by a hard
// link, which is refused where the name is taken just as atomically. Where hard links are missing
// too, the last look and the rename are two steps, and a file made between them is replaced.
int rename_without_replacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (::link(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
  struct stat there;
  if (::lstat(to, &there) == 0) return errno = EEXIST, -1;
  if (errno != ENOENT) return -1;
  return ::rename(from, to);
}

}  // namespace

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

FileOps system_file_ops() {
  return FileOps{::write, ::fsync, ::rename, rename_without_replacing, ::read};
}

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
  std::string target = path;
  if (options.follow_links) {
    Result<std::string> followed = follow_links(path);
    if (!followed) return fail(std::move(followed).error());
    target = std::move(followed).value();
  }
  const int no_follow = options.follow_links ? 0 : O_NOFOLLOW;

  // Ask the target itself whether we may write it, so that a read-only playlist is refused
  // exactly as writing it in place would be, before anything is created. A link that is not
  // followed is replaced like a missing file.
  struct stat existing;
  const bool exists =
      ::fstatat(AT_FDCWD, target.c_str(), &existing, no_follow ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
      !S_ISLNK(existing.st_mode);
  if (exists) {
    const FileDescriptor probe(
        ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | no_follow));
    if (!probe) return os_failure(errno);
  }

  const std::string folder = path::parent(target);
  const std::size_t slash = target.rfind('/');
  const std::string prefix =
      temporary_prefix(slash == std::string::npos ? target : target.substr(slash + 1));
  remove_stale_temporaries(folder, prefix);

  std::string temporary;
  const mode_t creation_mode = options.mode ? *options.mode : exists ? 0600 : 0666;
  // Held open, and so locked, until the temporary's name is gone: renamed into place or removed.
  FileDescriptor fd = create_temporary(folder, prefix, creation_mode, temporary);
  if (!fd) return os_failure(errno);

  auto abandon = [&](int errnum) {
    ::unlink(temporary.c_str());
    fd.close();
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
  // Once the flush has succeeded the text is on the disk; the descriptor stays open for its lock,
  // and closing it later has nothing left to report.
  if (ops.fsync(fd.get()) != 0) return abandon(errno);
  if (options.before_replacing) {
    Status wanted = options.before_replacing(target);
    if (!wanted) {
      ::unlink(temporary.c_str());
      return wanted;
    }
  }
  if (options.keep_existing) {
    if (ops.rename_noreplace(temporary.c_str(), target.c_str()) != 0) {
      if (errno != EEXIST || !options.when_taken) return abandon(errno);
      ::unlink(temporary.c_str());
      fd.close();
      return options.when_taken(target);
    }
  } else if (ops.rename(temporary.c_str(), target.c_str()) != 0) {
    return abandon(errno);
  }
  fd.close();

  // Make the rename itself durable; the new text is complete either way, so a folder that cannot
  // be flushed is no reason to report a failure.
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return success();
}

}  // namespace narvi::detail
