// How each C++ type is read from and written to JSON.
//
// `Codec<T>` has Write (append T's JSON text; never fails), Read (through a Reader; strict
// types) and IsEmpty (the omit-empty test). Supported: std::string, integers of any width
// (range-checked on reading), double, bool, timeutil::Time, json::Any, json::RawValue,
// std::vector, std::shared_ptr, std::optional and every described record (pkg/meta).
//
// Null and empty values: JSON null leaves a text, number, flag, time or record as it was,
// clears a list and resets an optional or pointer. An empty list is written as null unless its
// field carries meta::kEmptyArray. A list of shared records never holds a null pointer: a null
// element reads as an empty record. Stateless; thread-safe.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "pkg/json/any.h"
#include "pkg/json/escape.h"
#include "pkg/json/number.h"
#include "pkg/json/raw.h"
#include "pkg/json/reader.h"
#include "pkg/json/record_table.h"
#include "pkg/meta/record.h"
#include "pkg/timeutil/time.h"

namespace morvane::json {
namespace internal {

template <class T>
constexpr bool kIsSharedRecord = false;
template <meta::Described T>
constexpr bool kIsSharedRecord<std::shared_ptr<T>> = true;

}  // namespace internal

template <>
struct Codec<std::string> {
  static void Write(std::string& out, const std::string& v, uint32_t) { AppendString(out, v); }
  static ReadResult Read(Reader& r, std::string& v) { return r.ReadString(v, "string"); }
  static bool IsEmpty(const std::string& v) { return v.empty(); }
};

template <>
struct Codec<bool> {
  static void Write(std::string& out, bool v, uint32_t) { out.append(v ? "true" : "false"); }
  static ReadResult Read(Reader& r, bool& v) { return r.ReadBool(v, "boolean"); }
  static bool IsEmpty(bool v) { return !v; }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct Codec<T> {
  static void Write(std::string& out, T v, uint32_t) {
    if constexpr (std::is_signed_v<T>) {
      AppendInt(out, v);
    } else {
      AppendUint(out, v);
    }
  }
  static ReadResult Read(Reader& r, T& v) {
    if constexpr (std::is_signed_v<T>) {
      int64_t x = 0;
      const ReadResult res = r.ReadInt64(x, "integer");
      if (res != ReadResult::kValue) return res;
      if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max()) {
        return r.FailWrongType("number", "integer of this size");
      }
      v = static_cast<T>(x);
    } else {
      uint64_t x = 0;
      const ReadResult res = r.ReadUint64(x, "unsigned integer");
      if (res != ReadResult::kValue) return res;
      if (x > std::numeric_limits<T>::max()) {
        return r.FailWrongType("number", "unsigned integer of this size");
      }
      v = static_cast<T>(x);
    }
    return ReadResult::kValue;
  }
  static bool IsEmpty(T v) { return v == 0; }
};

template <std::floating_point T>
struct Codec<T> {
  static void Write(std::string& out, T v, uint32_t) { AppendDouble(out, v); }
  static ReadResult Read(Reader& r, T& v) {
    double x = 0;
    const ReadResult res = r.ReadDouble(x, "number");
    if (res == ReadResult::kValue) v = static_cast<T>(x);
    return res;
  }
  static bool IsEmpty(T v) { return v == 0; }
};

template <>
struct Codec<timeutil::Time> {
  static void Write(std::string& out, const timeutil::Time& v, uint32_t) {
    AppendString(out, v.Format());
  }
  static ReadResult Read(Reader& r, timeutil::Time& v) {
    std::string text;
    const ReadResult res = r.ReadString(text, "time text");
    if (res != ReadResult::kValue) return res;
    auto parsed = timeutil::Time::ParseRFC3339(text);
    if (!parsed) return r.FailInvalid(parsed.error().text());
    v = *parsed;
    return ReadResult::kValue;
  }
  // A time is a value of its own, never "empty", like a record.
  static bool IsEmpty(const timeutil::Time&) { return false; }
};

template <>
struct Codec<Any> {
  static void Write(std::string& out, const Any& v, uint32_t) { v.AppendTo(out); }
  static ReadResult Read(Reader& r, Any& v) { return r.ReadAny(v); }
  static bool IsEmpty(const Any& v) { return v.IsNull(); }
};

template <>
struct Codec<RawValue> {
  static void Write(std::string& out, const RawValue& v, uint32_t) {
    out.append(v.empty() ? "null" : v.json());
  }
  static ReadResult Read(Reader& r, RawValue& v) { return r.ReadRaw(v.mutable_json()); }
  static bool IsEmpty(const RawValue& v) { return v.empty(); }
};

template <class T>
struct Codec<std::shared_ptr<T>> {
  static void Write(std::string& out, const std::shared_ptr<T>& v, uint32_t flags) {
    if (v) {
      Codec<T>::Write(out, *v, flags);
    } else {
      out.append("null");
    }
  }
  static ReadResult Read(Reader& r, std::shared_ptr<T>& v) {
    std::shared_ptr<T> target = v ? v : std::make_shared<T>();
    const ReadResult res = Codec<T>::Read(r, *target);
    if (res == ReadResult::kNull) {
      v.reset();
    } else if (res == ReadResult::kValue) {
      v = std::move(target);
    }
    return res;
  }
  static bool IsEmpty(const std::shared_ptr<T>& v) { return !v; }
};

template <class T>
struct Codec<std::optional<T>> {
  static void Write(std::string& out, const std::optional<T>& v, uint32_t flags) {
    if (v) {
      Codec<T>::Write(out, *v, flags);
    } else {
      out.append("null");
    }
  }
  static ReadResult Read(Reader& r, std::optional<T>& v) {
    if (v) {
      const ReadResult res = Codec<T>::Read(r, *v);
      if (res == ReadResult::kNull) v.reset();
      return res;
    }
    T value{};
    const ReadResult res = Codec<T>::Read(r, value);
    if (res == ReadResult::kValue) v = std::move(value);
    return res;
  }
  static bool IsEmpty(const std::optional<T>& v) { return !v.has_value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void Write(std::string& out, const std::vector<T>& v, uint32_t flags) {
    if (v.empty()) {
      out.append((flags & meta::kEmptyArray) != 0 ? "[]" : "null");
      return;
    }
    out.push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out.push_back(',');
      Codec<T>::Write(out, v[i], 0);
    }
    out.push_back(']');
  }
  static ReadResult Read(Reader& r, std::vector<T>& v) {
    v.clear();
    return r.ReadArray(
        [&](Reader& element) {
          if constexpr (internal::kIsSharedRecord<T>) {
            // A null element stays an empty record, never a null pointer.
            v.push_back(std::make_shared<typename T::element_type>());
            return Codec<typename T::element_type>::Read(element, *v.back()) != ReadResult::kError;
          } else {
            v.emplace_back();
            return Codec<T>::Read(element, v.back()) != ReadResult::kError;
          }
        },
        "array");
  }
  static bool IsEmpty(const std::vector<T>& v) { return v.empty(); }
};

template <meta::Described T>
struct Codec<T> {
  static void Write(std::string& out, const T& v, uint32_t) {
    const internal::RecordTable& table = internal::TableOf<T>();
    out.push_back('{');
    bool first = true;
    for (const internal::Slot& slot : table.slots()) {
      const void* owner = slot.Owner(static_cast<const void*>(&v));
      if (slot.omit_empty && slot.is_empty(owner)) continue;
      std::string_view key = slot.comma_key;
      if (first) key.remove_prefix(1);
      out.append(key);
      slot.write(out, owner, slot.flags);
      first = false;
    }
    out.push_back('}');
  }
  static ReadResult Read(Reader& r, T& v) {
    const internal::RecordTable& table = internal::TableOf<T>();
    return r.ReadObject(
        [&](std::string_view key, Reader& value) {
          const internal::Slot* slot = table.Find(key);
          if (slot == nullptr) return value.Skip();
          value.Enter(slot->key);
          const bool ok =
              slot->read(value, slot->Owner(static_cast<void*>(&v))) != ReadResult::kError;
          value.Leave();
          return ok;
        },
        "object");
  }
  // Records are always written, like the structs they stand for.
  static bool IsEmpty(const T&) { return false; }
};

}  // namespace morvane::json
