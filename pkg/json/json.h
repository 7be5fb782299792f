// Reading and writing JSON bodies and stored documents, driven by record descriptions.
//
//   gat1400::FaceList faces;
//   if (auto st = json::Decode(body, faces); !st) { ... st.error() ... }
//   std::string text = json::Encode(faces);
//
// Writing follows each record's description: keys in declared order, the record's omit-empty
// rule, NoJson fields left out, embedded records flattened (see record_table.h), invalid UTF-8
// in texts replaced by U+FFFD. It never fails.
//
// Reading is strict about types and lenient about keys: a key fills the field whose JSON key
// equals it, an exact match first, else without regard to letter case; keys that match no field
// are skipped (their syntax is still checked); a missing key leaves a field as it was, and so
// does null, except that null empties a list, an optional or a pointer; a value of the wrong
// JSON type fails the whole body, naming the field. Members of `out` that the input does not
// mention keep their values, so decode into a fresh record. On failure `out` may be partly
// filled. Text and bytes alike are accepted; the input is copied into a padded buffer for the
// parser, except by DecodeString when the string's spare capacity holds that padding. Input
// nested deeper than kMaxDepth (scan.h) is refused.
//
// All functions are thread-safe; each call works on its own data, with a parser taken from a
// pool shared by all threads (at most one kept a core).
#pragma once

#include <string>
#include <string_view>

#include "pkg/json/codec.h"
#include "pkg/json/decode_error.h"

namespace morvane::json {

// Appends the JSON text of value to out.
template <class T>
void EncodeTo(std::string& out, const T& value) {
  Codec<T>::Write(out, value, 0);
}

// The JSON text of value.
template <class T>
std::string Encode(const T& value) {
  std::string out;
  EncodeTo(out, value);
  return out;
}

// Reads one JSON text into out; see the file comment for the rules.
template <class T>
DecodeStatus Decode(std::string_view input, T& out, DecodeOptions options = {}) {
  return internal::DecodeWith(
      input, input.size(),
      [&](Reader& root) { return Codec<T>::Read(root, out) != ReadResult::kError; }, options);
}

// As Decode, reading `input` in place when its spare capacity holds the parser's padding (a
// request body read with that slack), which saves a copy of the whole text.
template <class T>
DecodeStatus DecodeString(const std::string& input, T& out, DecodeOptions options = {}) {
  return internal::DecodeWith(
      input, input.capacity(),
      [&](Reader& root) { return Codec<T>::Read(root, out) != ReadResult::kError; }, options);
}

// Frees the parsers the pool keeps when no text was decoded since the previous call, so the
// memory of a burst is given back once the burst is over. Call it at a calm interval.
void ReleaseIdleParsers();

}  // namespace morvane::json
