// `RawValue`: the exact JSON text of one value, as it was read.
//
// For fields whose meaning depends on the JSON form itself, such as an ID that peers send either
// as a string or as a number too long for any machine integer: the field keeps the text (a JSON
// null reads as "null") and the caller interprets it. Written back unchanged; an empty value is
// written as null. A plain value type; thread-compatible.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace morvane::json {

class RawValue {
 public:
  RawValue() = default;
  // `json` must be one valid JSON value; it is written out as given.
  explicit RawValue(std::string json) : json_(std::move(json)) {}

  const std::string& json() const { return json_; }
  bool empty() const { return json_.empty(); }
  std::string& mutable_json() { return json_; }

  friend bool operator==(const RawValue&, const RawValue&) = default;

 private:
  std::string json_;
};

}  // namespace morvane::json
