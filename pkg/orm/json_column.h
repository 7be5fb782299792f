// Records and pass-through values stored whole as JSON text (the `ext` columns).
//
// A described record, or a `json::Any`, is written with json::Encode into a jsonb column
// (PostgreSQL) or a column of that declared type holding the text (SQLite). Reading decodes the
// column's text; NULL, or a value that is not text, leaves the field as it was and is no error;
// text that is not the record's JSON fails the read. A text that fails may still read
// leniently (FromLeniently): with the cameras' quirks that uploads accept and with numbers
// held as text ("Port":"80"), the forms in which rows written by other programs hold their
// values; the row's reader decides when to (query.h). Included by column_value.h so that every
// translation unit sees the same conversions.
#pragma once

#include "pkg/json/json.h"
#include "pkg/orm/column_value.h"

namespace morvane::orm {

namespace internal {

// `json` without its "\u0000" escapes: PostgreSQL's jsonb refuses U+0000, so stored JSON holds
// none on either database, the way bound text holds no NUL (conn.cpp).
std::string JsonWithoutNul(std::string json);

template <class T>
Status DecodeJsonColumn(std::string_view text, T& value, json::DecodeOptions options = {}) {
  T fresh{};
  if (auto st = json::Decode(text, fresh, options); !st) {
    return Unexpected("decode stored JSON: " + st.error().text);
  }
  value = std::move(fresh);
  return {};
}

// The lenient readings of stored JSON.
inline constexpr json::DecodeOptions kLenientStoredJson{.lenient_scalars = true,
                                                        .numeric_text = true};

template <class T>
struct JsonColumnTraits {
  static constexpr ColumnKind kKind = ColumnKind::kText;
  static std::string_view SqlType(Dialect) { return "jsonb"; }
  static ColumnValue To(const T& v) { return ColumnValue::Text(JsonWithoutNul(json::Encode(v))); }
  static Status From(const ColumnValue& c, T& v) {
    return JsonUnmarshal(c, v,
                         [](std::string_view text, T& out) { return DecodeJsonColumn(text, out); });
  }
  static Status FromLeniently(const ColumnValue& c, T& v) {
    return JsonUnmarshal(c, v, [](std::string_view text, T& out) {
      return DecodeJsonColumn(text, out, kLenientStoredJson);
    });
  }
};

}  // namespace internal

template <meta::Described T>
struct ColumnTraits<T> : internal::JsonColumnTraits<T> {};

template <>
struct ColumnTraits<json::Any> : internal::JsonColumnTraits<json::Any> {};

}  // namespace morvane::orm
