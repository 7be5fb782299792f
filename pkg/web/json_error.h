// User texts for bodies and queries that could not be decoded.
//
// Handlers answer such a request with ErrBadRequest and add the text returned here as a detail.
// Plain functions of their arguments; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "pkg/errors/error.h"
#include "pkg/json/decode_error.h"

namespace morvane::web {

// The text to show for a decoding failure:
//   syntax error          "格式错误 (位于 N)" with the byte offset
//   input ended early     "格式错误"
//   wrong type of a field "正文包含不正确的格式类型 \"Field.Path\""
//   wrong type, no field  "正文包含不正确的格式类型 (位于 N)"
//   empty body            "正文不能为空"
//   anything else         the error's own text, unchanged
std::string HanddleJSONErr(const json::DecodeError& err);

// Nothing for a successful decoding, else the text above.
std::optional<std::string> HanddleJSONErr(const json::DecodeStatus& status);

// Nothing for success; any other error (a query value that is not a number, say) is returned
// unchanged as its text.
std::optional<std::string> HanddleJSONErr(const Status& status);

}  // namespace morvane::web
