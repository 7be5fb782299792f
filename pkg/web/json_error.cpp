/*
 * Turns decoding failures into texts for the user: the overloads for a status return nothing on
 * success, and the one for json::DecodeStatus leaves the wording to the DecodeError overload.
 */
#include "pkg/web/json_error.h"

#include <fmt/format.h>

#include "pkg/json/escape.h"

namespace morvane::web {

std::string HanddleJSONErr(const json::DecodeError& err) {
  switch (err.kind) {
    case json::DecodeErrorKind::kSyntax:
      return fmt::format("格式错误 (位于 {})", err.offset);
    case json::DecodeErrorKind::kUnexpectedEnd:
      return "格式错误";
    case json::DecodeErrorKind::kWrongType:
      // The field path is preferred to the offset when there is one; Quote adds the double quotes
      // around it.
      if (!err.field.empty()) return "正文包含不正确的格式类型 " + json::Quote(err.field);
      return fmt::format("正文包含不正确的格式类型 (位于 {})", err.offset);
    case json::DecodeErrorKind::kEmpty:
      return "正文不能为空";
    case json::DecodeErrorKind::kInvalidValue:
      break;
  }
  // Reached by kInvalidValue, which has no wording of its own.
  return err.text;
}

std::optional<std::string> HanddleJSONErr(const json::DecodeStatus& status) {
  if (status) return std::nullopt;
  return HanddleJSONErr(status.error());
}

std::optional<std::string> HanddleJSONErr(const Status& status) {
  if (status) return std::nullopt;
  return status.error().text();
}

}  // namespace morvane::web
