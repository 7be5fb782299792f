// Typed request binding and replies for handlers, over the record descriptions.
//
//   gat1400::FaceList faces;
//   if (auto text = web::HanddleJSONErr(web::BindJSON(c, faces))) { ... ErrBadRequest ... }
//   gat1400::FindFacesInput in;
//   if (auto st = web::BindQuery(c, in); !st) { ... }
//   web::Success(c, reply);                 // 200 with reply as JSON
//   web::SuccessPage(c, total, rows);       // 200 {"total": N, "items": [...]}
//
// Request-local; call on the request's thread.
#pragma once

#include <charconv>
#include <string>
#include <type_traits>
#include <vector>

#include "pkg/json/json.h"
#include "pkg/meta/record.h"
#include "pkg/web/context.h"
#include "pkg/web/pager.h"
#include "pkg/web/reply.h"

namespace morvane::web {

// Decodes the request body into out (see json.h for the rules), in place: the transport
// reads bodies with the parser's padding after them.
template <class T>
json::DecodeStatus BindJSON(const Context& c, T& out, json::DecodeOptions options = {}) {
  return json::DecodeString(c.Body(), out, options);
}

namespace internal {

// Parses one query value into a field of a plain type.
Status ParseQueryValue(std::string_view key, const std::string& text, std::string& out);
Status ParseQueryValue(std::string_view key, const std::string& text, bool& out);
Status ParseQueryValue(std::string_view key, const std::string& text, double& out);
Status ParseQueryInt(std::string_view key, const std::string& text, int64_t& out);

template <class V>
Status ParseQueryValue(std::string_view key, const std::string& text,
                       V& out) requires(std::is_integral_v<V> && !std::is_same_v<V, bool>) {
  int64_t n = 0;
  if (auto st = ParseQueryInt(key, text, n); !st) return st;
  out = static_cast<V>(n);
  return {};
}

template <meta::Described T>
Status BindQueryInto(const Context& c, T& out) {
  Status result;
  meta::ForEachEntry<T>([&](const auto& entry) {
    if (!result) return;
    using Entry = std::decay_t<decltype(entry)>;
    if constexpr (meta::IsBase<Entry>::value || meta::IsEmbed<Entry>::value) {
      result = BindQueryInto(c, entry.Get(out));
    } else {
      using V = typename Entry::value_type;
      if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, bool> ||
                    std::is_arithmetic_v<V>) {
        if (entry.options.Has(meta::kNoJson) && entry.options.form.empty()) return;
        if (auto value = c.GetQuery(entry.form_key())) {
          result = ParseQueryValue(entry.form_key(), *value, entry.Get(out));
        }
      }
    }
  });
  return result;
}

}  // namespace internal

// Fills the fields of out whose form key (FieldOptions::Form, else the JSON key) is in the
// query string; others keep their values. Texts are taken as they are; numbers and flags must
// parse ("1", "true", ...), else the error names the key. Fields of other types are skipped.
template <meta::Described T>
Status BindQuery(const Context& c, T& out) {
  return internal::BindQueryInto(c, out);
}

// 200 with value as JSON.
template <class T>
void Success(ResponseWriter& c, const T& value) {
  Success(c, RawJSON{json::Encode(value)});
}

// 200 with {"total": total, "items": [rows...]}; no rows give [].
template <class T>
void SuccessPage(ResponseWriter& c, int64_t total, const std::vector<T>& rows) {
  page::PageOutput out;
  out.total = total;
  out.items = rows.empty() ? "[]" : json::Encode(rows);
  Success(c, RawJSON{out.ToJSON()});
}

}  // namespace morvane::web
