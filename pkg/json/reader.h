// The reading side of the JSON layer, with the parser kept out of sight.
//
// `Reader` stands for one JSON value of the body being decoded. The typed decoders of codec.h
// call it; only reader.cpp sees simdjson, so files that decode records do not pay for its
// headers. Every read reports kValue, kNull (the value was JSON null and was consumed) or kError
// (the failure is recorded for the whole decoding and reading stops). A Reader lives only inside
// one `DecodeWith` call on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pkg/json/decode_error.h"

namespace morvane::json {

class Any;

// A non-owning reference to a callable; valid while the callable is.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
      FunctionRef(F&& f)  // NOLINT(google-explicit-constructor): used like a function parameter
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

enum class ReadResult { kValue, kNull, kError };

namespace internal {
struct DecodeState;
}

class Reader {
 public:
  using FieldVisitor = FunctionRef<bool(std::string_view key, Reader& value)>;
  using ElementVisitor = FunctionRef<bool(Reader& value)>;

  Reader(void* cursor, internal::DecodeState* state) : cursor_(cursor), state_(state) {}

  // Typed reads. `want` names the field's type in the error text ("string", "integer", ...).
  // A value of another JSON type fails with kWrongType; JSON null is consumed and gives kNull
  // with `out` untouched.
  ReadResult ReadString(std::string& out, std::string_view want);
  ReadResult ReadInt64(int64_t& out, std::string_view want);
  ReadResult ReadUint64(uint64_t& out, std::string_view want);
  ReadResult ReadDouble(double& out, std::string_view want);
  ReadResult ReadBool(bool& out, std::string_view want);
  // Calls visit for each member in input order (keys unescaped); stops at the first false.
  ReadResult ReadObject(FieldVisitor visit, std::string_view want);
  // Calls visit for each element in order; stops at the first false.
  ReadResult ReadArray(ElementVisitor visit, std::string_view want);
  // Any value; null gives kNull.
  ReadResult ReadAny(Any& out);
  // The value's JSON text, checked for syntax; null gives kValue with "null".
  ReadResult ReadRaw(std::string& out);
  // Consumes a value that no field takes, checking its syntax.
  bool Skip();

  // Names the field being read for error texts; calls nest (Enter "A", Enter "B" = "A.B").
  void Enter(std::string_view key);
  void Leave();

  // Records a failure of a value already read (an integer out of the field's range, a bad time
  // text) and returns kError.
  ReadResult FailWrongType(std::string_view json_kind, std::string_view want);
  ReadResult FailInvalid(std::string_view reason);

 private:
  void* cursor_;  // reader.cpp's cursor over the parser's current value
  internal::DecodeState* state_;
};

// How strictly values are read.
struct DecodeOptions {
  // The quirks of real cameras' bodies. Where a number is wanted, the empty string "" reads
  // as absent (the field keeps its value) and, for an integer, true/false reads as 1/0. Where
  // text is wanted, true/false reads as "1"/"0" and a number as its decimal text: an integer
  // as written (every digit of a long ID kept), any other number in the shortest form that
  // reads back as the same double (3.50 and 35e-1 both read "3.5"). Every other mismatch
  // still fails.
  bool lenient_scalars = false;
  // Where a number is wanted, a string holding a JSON number reads as that number ("80" as
  // 80, "116.4" as 116.4; a fraction or exponent where an integer is wanted still fails).
  // Not a quirk that uploads read: the form in which rows written by other programs hold
  // some numbers.
  bool numeric_text = false;
};

namespace internal {

// Parses `input` and lets read_root decode its root value. `capacity` is how many bytes
// from input.data() may be read: when it leaves the parser's padding after the text, the
// text is parsed where it lies; otherwise it is copied into a padded buffer first. Checks
// that nothing but white space follows the root. On any failure the input is checked again
// by the strict scanner, whose verdict (syntax, early end, empty) comes first.
DecodeStatus DecodeWith(std::string_view input, size_t capacity,
                        FunctionRef<bool(Reader&)> read_root, DecodeOptions options = {});

}  // namespace internal
}  // namespace morvane::json
