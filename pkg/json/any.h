// `Any`: whatever JSON value was read, kept to be written back with the same content.
//
// Records use it for members they pass through without looking inside (a notification's
// tollgates, lanes, cases). Objects keep their members sorted by key (the last of duplicate
// keys wins) and are written in that order; numbers are 64-bit floating point, except that an
// integer literal a double cannot hold exactly (a 20-digit device ID sent as a number) keeps its
// digits, so passing a value through never changes an ID. The default value is null.
//
// An Any is immutable once built; copies share the same tree, so copying is cheap and
// concurrent reads from several threads are safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/error.h"

namespace morvane::json {

class Any {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, Any>;

  Any() = default;  // null

  static Any Bool(bool value);
  static Any Number(double value);
  // A number written as `digits` (a JSON integer literal), read as `value`.
  static Any ExactNumber(double value, std::string digits);
  static Any String(std::string value);
  static Any Array(std::vector<Any> items);
  // Sorts the members by key; of members with the same key the last one stays.
  static Any Object(std::vector<Member> members);

  // Reads one JSON text; fails with the decoder's error text.
  static Result<Any> Parse(std::string_view text);

  Kind kind() const;
  bool IsNull() const { return kind() == Kind::kNull; }
  bool bool_value() const;                     // false unless kBool
  double number() const;                       // 0 unless kNumber
  const std::string& string_value() const;     // empty unless kString
  const std::vector<Any>& items() const;       // empty unless kArray
  const std::vector<Member>& members() const;  // empty unless kObject
  // The member named `key` (exact match), or nullptr.
  const Any* Find(std::string_view key) const;

  // Appends the JSON text of this value.
  void AppendTo(std::string& out) const;
  std::string ToJson() const;

  friend bool operator==(const Any& a, const Any& b);

 private:
  struct Node;
  explicit Any(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;  // nullptr is null
};

}  // namespace morvane::json
