// Why a JSON body could not be read into a record.
//
// Decoding fails with one of a few classes that callers turn into user texts (the web kit's
// HanddleJSONErr): a syntax error at a byte offset, input that ended early, a value of the wrong
// JSON type (with the dotted path of the field it was meant for, or without one at the top
// level), a value of the right type that the field still refuses (a bad time text), or an empty
// body. A plain value type; safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "pkg/errors/error.h"

namespace morvane::json {

enum class DecodeErrorKind {
  kSyntax,         // not JSON; offset says where
  kUnexpectedEnd,  // the input stopped in the middle of a value
  kWrongType,      // a value of another JSON type than the field takes; field may be empty
  kInvalidValue,   // the right JSON type, but the field refuses the content (e.g. a time text)
  kEmpty,          // nothing but white space
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::kSyntax;
  // Bytes read when the fault was seen: for a syntax error the 1-based position of the byte at
  // fault; for a wrong type, the position just past the value's first token.
  int64_t offset = 0;
  // Dotted path of JSON keys from the top record to the field, e.g.
  // "FaceListObject.FaceObject.InfoKind"; empty when the fault is not inside a field.
  std::string field;
  // Developer-facing description (logs); user texts come from the web kit.
  std::string text;

  // The same failure as a generic program error carrying `text`.
  Error ToError() const { return Error(text); }
};

// Success, or why decoding failed.
using DecodeStatus = tl::expected<void, DecodeError>;

}  // namespace morvane::json
