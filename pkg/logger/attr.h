// Key-value attributes of a log line.
//
// An Attr is built from a key and almost any value: texts, integers, floating-point numbers,
// flags, durations, points in time, errors (anything with a text() member), nested groups, and
// pre-encoded JSON (Json). Attrs are plain values; build them on the calling thread.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace morvane::logger {

struct Attr;

// A value that is already JSON text and is written unchanged.
struct Json {
  std::string text;
};

// Attributes written as one nested object.
struct Group {
  std::vector<Attr> attrs;
};

// The text of an error value, written as a JSON string.
struct ErrorText {
  std::string text;
};

using Value = std::variant<std::nullptr_t, std::string, int64_t, uint64_t, double, bool,
                           std::chrono::nanoseconds, std::chrono::system_clock::time_point,
                           ErrorText, Group, Json>;

template <class T>
concept HasText = requires(const T& v) {
  { v.text() } -> std::convertible_to<std::string_view>;
};

struct Attr {
  std::string key;
  Value value;

  template <class T>
  Attr(std::string_view k, T&& v) : key(k), value(Convert(std::forward<T>(v))) {}

 private:
  template <class T>
  static Value Convert(T&& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
      return Value(v);
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
      return Value(nullptr);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
      return Value(static_cast<int64_t>(v));
    } else if constexpr (std::is_integral_v<D>) {
      return Value(static_cast<uint64_t>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
      return Value(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
      return Value(std::string(std::string_view(v)));
    } else if constexpr (requires { std::chrono::duration_cast<std::chrono::nanoseconds>(v); }) {
      return Value(std::chrono::duration_cast<std::chrono::nanoseconds>(v));
    } else if constexpr (std::is_same_v<D, std::chrono::system_clock::time_point>) {
      return Value(v);
    } else if constexpr (std::is_same_v<D, Json> || std::is_same_v<D, Group> ||
                         std::is_same_v<D, ErrorText>) {
      return Value(std::forward<T>(v));
    } else if constexpr (HasText<D>) {
      return Value(ErrorText{std::string(v.text())});
    } else {
      static_assert(sizeof(D) == 0, "no log encoding for this type");
    }
  }
};

}  // namespace morvane::logger
