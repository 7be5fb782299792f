/*
 * Gives the embedded font a path by writing it to an in-memory file once per process.
 * BuiltInFontPath keeps the outcome of MakeFontFile in a static, so a failure is kept as well and
 * not retried.
 */
#include "pkg/vcode/font.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace morvane::vcode {
namespace {

Result<std::string> MakeFontFile() {
  const auto files = EmbeddedFontFiles();
  if (files.size() != 1) return Errorf("captcha: {} built-in fonts, want 1", files.size());
  const std::string_view font = files.front().content;
  const int fd = ::memfd_create("captcha-font", MFD_CLOEXEC);
  if (fd < 0) return Errorf("captcha font: memfd_create: {}", std::strerror(errno));
  for (size_t done = 0; done < font.size();) {
    // write may take fewer bytes than offered, so the loop continues from done.
    const ssize_t n = ::write(fd, font.data() + done, font.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Copied before close, which may overwrite errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      return Errorf("captcha font: write: {}", why);
    }
    done += static_cast<size_t>(n);
  }
  // The descriptor stays open for the life of the process: the path names it.
  return fmt::format("/proc/self/fd/{}", fd);
}

}  // namespace

Result<std::string> BuiltInFontPath() {
  static const Result<std::string> path = MakeFontFile();
  return path;
}

}  // namespace morvane::vcode
