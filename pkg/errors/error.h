// Error values of the whole program, and the expected-like result type that carries them.
//
// Failures travel as values: a function that can fail returns Result<T> (or Status) and the
// caller decides. Error is a plain value type, cheap to copy (one string and a code), and safe
// to pass between threads. The web kit's client-facing error kinds live in pkg/web; this type is
// for everything below them (stores, files, outbound calls, configuration).
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace morvane {

// What went wrong, as far as callers need to branch on it.
enum class ErrorCode {
  kGeneric,    // anything else; the text says what
  kNotFound,   // the record asked for does not exist
  kDuplicate,  // a unique key is already taken
  kTimeout,    // a deadline ran out
  kClosed,     // the resource was shut down
};

class Error {
 public:
  explicit Error(std::string text, ErrorCode code = ErrorCode::kGeneric)
      : text_(std::move(text)), code_(code) {}

  const std::string& text() const { return text_; }
  ErrorCode code() const { return code_; }
  bool Is(ErrorCode code) const { return code_ == code; }

  // A copy whose text is prefix, a blank and this text (the code is kept), as in
  // "读取配置失败 open configs/config.toml: no such file".
  Error Wrap(std::string_view prefix) const {
    return Error(fmt::format("{} {}", prefix, text_), code_);
  }

 private:
  std::string text_;
  ErrorCode code_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> Unexpected(Error e) { return tl::unexpected<Error>(std::move(e)); }

inline tl::unexpected<Error> Unexpected(std::string text, ErrorCode code = ErrorCode::kGeneric) {
  return tl::unexpected<Error>(Error(std::move(text), code));
}

// A generic failure with a formatted text: `return Errorf("open {}: {}", path, reason);`
template <class... Args>
tl::unexpected<Error> Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Unexpected(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace morvane
