// Small helpers shared by the device and upper-platform handlers: answering a request that
// could not be decoded, trimming path IDs and emptying passwords before a reply.
//
// Request-local; call on the request's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/device/cascade.h"
#include "internal/core/device/device.h"
#include "pkg/json/json.h"
#include "pkg/web/context.h"
#include "pkg/web/error.h"
#include "pkg/web/json_error.h"
#include "pkg/web/reply.h"

namespace morvane::api {

// Answers ErrBadRequest with the decoding text as its detail when there is one; true when it
// answered.
inline bool FailDecoding(web::Context& c, const std::optional<std::string>& text) {
  if (!text) return false;
  web::Fail(c, web::ErrBadRequest.With({*text}));
  return true;
}

// The text without surrounding white space.
inline std::string TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(kSpace) - begin + 1));
}

// The values as replies carry them: passwords empty.
inline device::Device WithoutPassword(device::Device row) {
  row.Ext.Password.clear();
  return row;
}
inline device::Cascade WithoutPassword(device::Cascade row) {
  row.Password.clear();
  return row;
}

// 200 with the list as a JSON array ([] when empty).
template <class T>
void SuccessList(web::Context& c, const std::vector<T>& rows) {
  web::Success(c, web::RawJSON{rows.empty() ? "[]" : json::Encode(rows)});
}

}  // namespace morvane::api
