#pragma once
// Owning handles for file descriptors and directory streams: closed exactly once, whatever path
// the code takes.
#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace narvi {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // For callers that must know whether the data reached the file system: the result of close(2),
  // 0 when nothing was open. The handle is empty afterwards either way.
  int close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

 private:
  int fd_ = -1;
};

struct DirectoryCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

// Empty when the folder cannot be opened; errno tells why.
inline DirectoryHandle open_directory(const char* path) { return DirectoryHandle(::opendir(path)); }

}  // namespace narvi
