// Conversion of field values to and from column values: the one place where a C++ type
// meets the database.
//
// Every stored field type T has a `ColumnTraits<T>` with
//   kKind                 how the value travels (text, 64-bit integer or double),
//   SqlType(dialect)      the column type that table creation declares,
//   To(value)             the column value to bind (NULL where the type says so),
//   From(column, value)   the field value read back from a column value (NULL included).
// The types covered here: texts, integers, bool, floating point, `Time`, text lists
// (text[]), and any of these as std::optional (nullopt is NULL); json_column.h adds described
// records and json::Any, kept as JSON text in a jsonb column. A field whose type has no traits is a
// compile error naming the type.
//
// Stored text holds no NUL (U+0000) on either database, since PostgreSQL refuses it: a bound text
// loses its NUL bytes, and JSON text its "\u0000" escapes.
//
// Stored time: PostgreSQL declares timestamptz; SQLite declares datetime and holds the text
// "2006-01-02 15:04:05.000000Z", always UTC with six fraction digits. That text sorts like
// the time it names, so ORDER BY and range filters on time columns compare correctly in SQL,
// and SQLite's own CURRENT_TIMESTAMP default ("2006-01-02 15:04:05", UTC) sorts among it. Both
// databases keep microseconds; finer parts are cut off.
//
// Pure functions and value types; thread-safe.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/orm/dialect.h"
#include "pkg/orm/text_array.h"
#include "pkg/timeutil/time.h"

namespace morvane::orm {

// Rows keep their times as `timeutil::Time`; the row layer names it `Time`.
using timeutil::Time;

enum class ColumnKind : uint8_t { kText, kInt, kReal };

// One value bound to, or read from, a column.
struct ColumnValue {
  ColumnKind kind = ColumnKind::kText;
  bool null = true;
  int64_t i = 0;
  double d = 0;
  std::string s;

  static ColumnValue Null(ColumnKind kind = ColumnKind::kText) {
    ColumnValue v;
    v.kind = kind;
    return v;
  }
  static ColumnValue Text(std::string text) {
    ColumnValue v;
    v.null = false;
    v.s = std::move(text);
    return v;
  }
  static ColumnValue Int(int64_t n) {
    ColumnValue v;
    v.kind = ColumnKind::kInt, v.null = false, v.i = n;
    return v;
  }
  static ColumnValue Real(double x) {
    ColumnValue v;
    v.kind = ColumnKind::kReal, v.null = false, v.d = x;
    return v;
  }
};

// "2006-01-02 15:04:05.000000Z" (UTC, microseconds).
std::string FormatStoredTime(const Time& t);
// Reads "2006-01-02 15:04:05[.fraction][Z|+08|+08:00|+0800]" ('T' also separates date and
// time); no zone means UTC. This covers what both databases give back.
Result<Time> ParseStoredTime(std::string_view text);

template <class T>
struct ColumnTraits;  // no conversion for this type; see the file comment

template <class T>
concept Storable = requires {
  ColumnTraits<T>::kKind;
};

template <>
struct ColumnTraits<std::string> {
  static constexpr ColumnKind kKind = ColumnKind::kText;
  static std::string_view SqlType(Dialect) { return "text"; }
  static ColumnValue To(const std::string& v) { return ColumnValue::Text(v); }
  static Status From(const ColumnValue& c, std::string& v) {
    if (c.null) {
      v.clear();
    } else if (c.kind == ColumnKind::kText) {
      v = c.s;
    } else if (c.kind == ColumnKind::kInt) {
      v = std::to_string(c.i);
    } else {
      v = std::to_string(c.d);
    }
    return {};
  }
};

// Integers are bound as 64-bit values; a text column value is parsed.
template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct ColumnTraits<T> {
  static constexpr ColumnKind kKind = ColumnKind::kInt;
  static std::string_view SqlType(Dialect) { return sizeof(T) <= 4 ? "integer" : "bigint"; }
  static ColumnValue To(T v) { return ColumnValue::Int(static_cast<int64_t>(v)); }
  static Status From(const ColumnValue& c, T& v) {
    if (c.null) {
      v = 0;
    } else if (c.kind == ColumnKind::kInt) {
      v = static_cast<T>(c.i);
    } else if (c.kind == ColumnKind::kReal) {
      v = static_cast<T>(c.d);
    } else {
      int64_t n = 0;
      const auto [end, ec] = std::from_chars(c.s.data(), c.s.data() + c.s.size(), n);
      if (ec != std::errc() || end != c.s.data() + c.s.size()) {
        return Errorf("can not convert {} to integer", c.s);
      }
      v = static_cast<T>(n);
    }
    return {};
  }
};

// Bound as 0 / 1; read as text because PostgreSQL answers "t" / "f" and SQLite "1" / "0".
template <>
struct ColumnTraits<bool> {
  static constexpr ColumnKind kKind = ColumnKind::kText;
  static std::string_view SqlType(Dialect) { return "boolean"; }
  static ColumnValue To(bool v) { return ColumnValue::Int(v ? 1 : 0); }
  static Status From(const ColumnValue& c, bool& v);
};

template <std::floating_point T>
struct ColumnTraits<T> {
  static constexpr ColumnKind kKind = ColumnKind::kReal;
  static std::string_view SqlType(Dialect d) {
    return d == Dialect::kPostgres ? "double precision" : "real";
  }
  static ColumnValue To(T v) { return ColumnValue::Real(static_cast<double>(v)); }
  static Status From(const ColumnValue& c, T& v) {
    if (c.null) {
      v = 0;
    } else if (c.kind == ColumnKind::kReal) {
      v = static_cast<T>(c.d);
    } else if (c.kind == ColumnKind::kInt) {
      v = static_cast<T>(c.i);
    } else {
      return Errorf("can not convert {} to double", c.s);
    }
    return {};
  }
};

// The zero time is stored as NULL, and NULL reads back as the zero time, so rows whose time
// was never set stay readable.
template <>
struct ColumnTraits<Time> {
  static constexpr ColumnKind kKind = ColumnKind::kText;
  static std::string_view SqlType(Dialect d) {
    return d == Dialect::kPostgres ? "timestamptz" : "datetime";
  }
  static ColumnValue To(const Time& v) {
    return v.IsZero() ? ColumnValue::Null() : ColumnValue::Text(FormatStoredTime(v));
  }
  static Status From(const ColumnValue& c, Time& v);
};

// A text list in the array literal form {a,b}; NULL reads back as the empty list.
template <>
struct ColumnTraits<std::vector<std::string>> {
  static constexpr ColumnKind kKind = ColumnKind::kText;
  static std::string_view SqlType(Dialect) { return "text[]"; }
  static ColumnValue To(const std::vector<std::string>& v) {
    return ColumnValue::Text(EncodeTextArray(v));
  }
  static Status From(const ColumnValue& c, std::vector<std::string>& v);
};

// An optional value, where NULL is a value of its own: nullopt is bound as NULL and NULL reads
// back as nullopt, while an empty text or list reads back as itself.
template <class T>
requires Storable<T>
struct ColumnTraits<std::optional<T>> {
  static constexpr ColumnKind kKind = ColumnTraits<T>::kKind;
  static std::string_view SqlType(Dialect d) { return ColumnTraits<T>::SqlType(d); }
  static ColumnValue To(const std::optional<T>& v) {
    return v ? ColumnTraits<T>::To(*v) : ColumnValue::Null(kKind);
  }
  static Status From(const ColumnValue& c, std::optional<T>& v) {
    if (c.null) {
      v.reset();
      return {};
    }
    T value{};
    if (auto st = ColumnTraits<T>::From(c, value); !st) return st;
    v = std::move(value);
    return {};
  }
};

// A query argument as a column value: field types by their traits, C strings as texts,
// column values as they are.
template <class T>
ColumnValue ToColumn(const T& v) {
  if constexpr (std::is_same_v<T, ColumnValue>) {
    return v;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view> &&
                       !std::is_same_v<T, std::string>) {
    return ColumnValue::Text(std::string(std::string_view(v)));
  } else {
    static_assert(Storable<T>, "no column conversion for this type (see column_value.h)");
    return ColumnTraits<T>::To(v);
  }
}

// Reads stored JSON text into target with decode(text, target) -> Status. A NULL value, or
// one that is not text, leaves the target unchanged and is no error.
template <class T, class Decode>
Status JsonUnmarshal(const ColumnValue& value, T& target, Decode&& decode) {
  if (value.null || value.kind != ColumnKind::kText) return {};
  return decode(std::string_view(value.s), target);
}

}  // namespace morvane::orm

// Records kept as JSON text; at the end because it builds on everything above.
#include "pkg/orm/json_column.h"  // IWYU pragma: export
