/*
 * Owns a file descriptor and counts down the bytes of it still to be read. Open passes its
 * descriptor to Adopt, which fixes the length with fstat; Read then lowers remaining_. Close,
 * shared by the destructor and move assignment, ends it.
 */
#include "pkg/server/file_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace morvane::server {

// The source is left with fd_ at -1, so its destructor closes nothing.
FileBody::FileBody(FileBody&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      remaining_(std::exchange(other.remaining_, 0)),
      slot_(std::move(other.slot_)) {}

FileBody& FileBody::operator=(FileBody&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    remaining_ = std::exchange(other.remaining_, 0);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

FileBody::~FileBody() { Close(); }

void FileBody::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  remaining_ = 0;
  slot_.Release();
}

Result<FileBody> FileBody::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errorf("open {}: {}", path, std::strerror(errno));
  return Adopt(fd);
}

Result<FileBody> FileBody::Adopt(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Errorf("not a regular file");
  }
  return FileBody(fd, static_cast<uint64_t>(st.st_size));
}

ssize_t FileBody::Read(char* out, size_t room) {
  // Bounded by the size taken at opening, so a file that grows meanwhile still yields no more than
  // that length.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(room, remaining_));
  if (fd_ < 0 || want == 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd_, out, want);
  } while (n < 0 && errno == EINTR);
  if (n > 0) remaining_ -= static_cast<uint64_t>(n);
  return n;
}

}  // namespace morvane::server
