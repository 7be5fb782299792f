/*
 * Holds a JSON value as a tree of shared, read-only nodes. The factories fill a fresh Node and
 * hand it over as pointer to const, so no copy can change what another one sees. The accessors
 * answer for a null pointer or another kind with an empty default, which lets callers read without
 * testing the kind first. Object sets up the sorted, duplicate-free member order that Find and
 * equality depend on.
 */
#include "pkg/json/any.h"

#include <algorithm>

#include "pkg/json/escape.h"
#include "pkg/json/json.h"
#include "pkg/json/number.h"

namespace morvane::json {

// One layout serves every kind. Fields a kind does not use keep their defaults, and bool_value,
// number, items and members rely on that instead of checking the kind.
struct Any::Node {
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // kString: the string; kNumber: the digits to write, when kept
  std::vector<Any> items;
  std::vector<Member> members;
};

namespace {

const std::string kEmptyString;
const std::vector<Any> kNoItems;
const std::vector<Any::Member> kNoMembers;

}  // namespace

Any Any::Bool(bool value) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::kBool;
  node->boolean = value;
  return Any(std::move(node));
}

Any Any::Number(double value) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::kNumber;
  node->number = value;
  return Any(std::move(node));
}

// The digits are not checked against value, and AppendTo writes them verbatim, so the caller must
// pass a valid JSON number.
Any Any::ExactNumber(double value, std::string digits) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::kNumber;
  node->number = value;
  node->text = std::move(digits);
  return Any(std::move(node));
}

Any Any::String(std::string value) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::kString;
  node->text = std::move(value);
  return Any(std::move(node));
}

Any Any::Array(std::vector<Any> items) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::kArray;
  node->items = std::move(items);
  return Any(std::move(node));
}

Any Any::Object(std::vector<Member> members) {
  // The sort must be stable: equal keys stay in reading order, so the later one overwrites the
  // earlier below. For example b:1, a:2, b:3 sorts to a:2, b:1, b:3 and ends as a:2, b:3.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  // Of equal keys, keep the last one read.
  std::vector<Member> unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().first == m.first) {
      unique.back().second = std::move(m.second);
    } else {
      unique.push_back(std::move(m));
    }
  }
  auto node = std::make_shared<Node>();
  node->kind = Kind::kObject;
  node->members = std::move(unique);
  return Any(std::move(node));
}

Result<Any> Any::Parse(std::string_view text) {
  Any value;
  if (auto status = Decode(text, value); !status) return Unexpected(status.error().ToError());
  return value;
}

Any::Kind Any::kind() const { return node_ ? node_->kind : Kind::kNull; }
bool Any::bool_value() const { return node_ && node_->boolean; }
double Any::number() const { return node_ ? node_->number : 0; }
const std::string& Any::string_value() const {
  // The kind is tested here because text also holds the kept digits of a number, which must not
  // pass for a string.
  return kind() == Kind::kString ? node_->text : kEmptyString;
}
const std::vector<Any>& Any::items() const { return node_ ? node_->items : kNoItems; }
const std::vector<Any::Member>& Any::members() const { return node_ ? node_->members : kNoMembers; }

// Binary search over the sorted keys. A value that is not an object has no members and gives
// nullptr. The pointer leads into the shared tree, so it lasts only while some Any still holds
// that tree.
const Any* Any::Find(std::string_view key) const {
  const auto& m = members();
  auto it = std::lower_bound(m.begin(), m.end(), key,
                             [](const Member& a, std::string_view k) { return a.first < k; });
  return it != m.end() && it->first == key ? &it->second : nullptr;
}

void Any::AppendTo(std::string& out) const {
  switch (kind()) {
    case Kind::kNull:
      out.append("null");
      return;
    case Kind::kBool:
      out.append(node_->boolean ? "true" : "false");
      return;
    case Kind::kNumber:
      // Empty text means no digits were kept, so the double itself is formatted.
      if (node_->text.empty()) {
        AppendDouble(out, node_->number);
      } else {
        out.append(node_->text);
      }
      return;
    case Kind::kString:
      AppendString(out, node_->text);
      return;
    case Kind::kArray:
      out.push_back('[');
      for (size_t i = 0; i < node_->items.size(); ++i) {
        if (i > 0) out.push_back(',');
        // Recurses once per nesting level, so stack use grows with the depth of the tree.
        node_->items[i].AppendTo(out);
      }
      out.push_back(']');
      return;
    case Kind::kObject:
      out.push_back('{');
      for (size_t i = 0; i < node_->members.size(); ++i) {
        if (i > 0) out.push_back(',');
        AppendString(out, node_->members[i].first);
        out.push_back(':');
        node_->members[i].second.AppendTo(out);
      }
      out.push_back('}');
      return;
  }
}

std::string Any::ToJson() const {
  std::string out;
  AppendTo(out);
  return out;
}

bool operator==(const Any& a, const Any& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Any::Kind::kNull:
      return true;
    case Any::Kind::kBool:
      return a.bool_value() == b.bool_value();
    case Any::Kind::kNumber:
      // The digits count too: 9007199254740993 reads as the double 9007199254740992, so comparing
      // doubles alone would make two different IDs equal.
      return a.number() == b.number() && a.node_->text == b.node_->text;
    case Any::Kind::kString:
      return a.string_value() == b.string_value();
    case Any::Kind::kArray:
      return a.items() == b.items();
    case Any::Kind::kObject:
      // Both sides are sorted by key, so objects that differ only in the order their keys were
      // read compare equal.
      return a.members() == b.members();
  }
  return false;
}

}  // namespace morvane::json
