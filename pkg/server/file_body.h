// An open regular file to send as a reply body.
//
// The transport reads it in chunks of a fixed size, each once the socket has taken the one
// before, so that sending a file costs one buffer whatever its size and however slowly the
// client reads. A FileBody owns its descriptor and, optionally, a slot (a place among
// concurrent downloads); both are given back when the body has been sent, when the connection
// ends, or when the FileBody is destroyed unsent.
//
// Thread-safety: one owner at a time; it may be moved to another thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pkg/errors/error.h"
#include "pkg/server/address_slots.h"

namespace morvane::server {

class FileBody {
 public:
  FileBody() = default;
  FileBody(FileBody&& other) noexcept;
  FileBody& operator=(FileBody&& other) noexcept;
  ~FileBody();

  // The file at `path`. Fails when it cannot be opened or is not a regular file.
  static Result<FileBody> Open(const std::string& path);
  // Takes over the open descriptor `fd` (also when it fails: it is then closed). Fails unless
  // it is a regular file.
  static Result<FileBody> Adopt(int fd);

  // Keeps `slot` until the body is done with.
  void Hold(AddressSlots::Slot slot) { slot_ = std::move(slot); }

  // True while it holds a file.
  explicit operator bool() const { return fd_ >= 0; }
  // The file's size when it was opened: the body's length.
  uint64_t size() const { return size_; }
  // The bytes of the body not read yet.
  uint64_t remaining() const { return remaining_; }
  // Reads the next bytes of the body, at most `room` and at most remaining(), into `out`.
  // Returns how many; 0 when the file ended before its size was reached (it shrank), -1 on a
  // read error.
  ssize_t Read(char* out, size_t room);

 private:
  FileBody(int fd, uint64_t size) : fd_(fd), size_(size), remaining_(size) {}
  void Close();

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t remaining_ = 0;
  AddressSlots::Slot slot_;
};

}  // namespace morvane::server
