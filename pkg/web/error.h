// The client-facing error kinds of the management API and the registry of their reasons.
//
// An Error carries a machine-readable reason, a message for users and detail texts that the
// layers passing it up add one by one. It is never changed after it is made: With, Withf and
// Msg return new copies, so the predefined kinds below are shared read-only values. What a
// client sees is decided by the reply helpers (reply.h); Error::text() is what is logged.
//
// Thread-safety: Error is an immutable value. NewError writes the reason registry and is
// meant for start-up; the predefined kinds are made during static initialisation of this
// library and must not be read by other static initialisers.
#pragma once

#include <tl/expected.hpp>

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::web {

// What the reply helpers need of an error to answer with it.
class Errorer {
 public:
  virtual ~Errorer() = default;
  virtual std::vector<std::string> Details() const = 0;
  virtual int HTTPCode() const = 0;
  virtual std::string Message() const = 0;
  virtual std::string Reason() const = 0;
};

class Error final : public Errorer {
 public:
  // An error without reason (HTTP status 200).
  Error() = default;

  std::vector<std::string> Details() const override { return details_; }
  // 200 for an empty reason, 401 for "ErrUnauthorizedToken", else 400.
  int HTTPCode() const override;
  std::string Message() const override { return msg_; }
  std::string Reason() const override { return reason_; }

  // A copy with `texts` appended to the details.
  Error With(std::initializer_list<std::string_view> texts) const;
  // A copy with one detail formatted from `format` and `args` ("{}" placeholders).
  template <class... Args>
  Error Withf(fmt::format_string<Args...> format, Args&&... args) const {
    return With({fmt::format(format, std::forward<Args>(args)...)});
  }
  // A copy with message `msg`; reason and details kept.
  Error Msg(std::string msg) const;

  // The message followed, for each detail, by ";" and the detail.
  std::string text() const;

 private:
  friend Error NewError(std::string reason, std::string msg);
  Error(std::string reason, std::string msg) : reason_(std::move(reason)), msg_(std::move(msg)) {}

  std::string reason_;
  std::string msg_;
  std::vector<std::string> details_;
};

// Registers `reason` and returns a new Error without details. A reason registered twice stops
// the program with "错误码 <reason> 已经存在，请更换一个".
Error NewError(std::string reason, std::string msg);

// The text that `err` is logged with: message, then ";" and each detail.
std::string ErrorText(const Errorer& err);

// The predefined kinds, made in this order at start.
extern const Error UnKnow;
extern const Error ErrBadRequest;
extern const Error ErrStore;
extern const Error ErrServer;
extern const Error ErrUnauthorizedToken;
extern const Error ErrUnmarshal;
extern const Error ErrNotFound;
extern const Error ErrUsedLogic;
extern const Error ErrLoginLimiter;
extern const Error ErrPermissionDenied;
extern const Error ErrTimeout;
extern const Error ErrDevice;
extern const Error ErrDeviceOffline;
extern const Error ErrAddNewDevice;
extern const Error ErrNameOrPasswd;
extern const Error ErrCaptchaWrong;
extern const Error ErrAccountDisabled;

// Results of the cores whose failures are kit errors, ready for the error reply.
template <class T>
using KitResult = tl::expected<T, Error>;
using KitStatus = tl::expected<void, Error>;

inline tl::unexpected<Error> KitFailure(Error err) { return tl::unexpected<Error>(std::move(err)); }

}  // namespace morvane::web
