// The one place that reads JSON with simdjson's on-demand parser.
#include "pkg/json/reader.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "pkg/json/any.h"
#include "pkg/json/number.h"
#include "pkg/json/scan.h"

namespace morvane::json {
namespace internal {

struct DecodeState {
  const char* begin = nullptr;  // the text the parser reads (the input or its padded copy)
  std::vector<std::string_view> path;
  size_t depth = 0;           // containers open around the current value
  bool lenient = false;       // DecodeOptions::lenient_scalars
  bool numeric_text = false;  // DecodeOptions::numeric_text
  bool failed = false;
  DecodeError error;
};

}  // namespace internal

namespace {

namespace od = simdjson::ondemand;
using internal::DecodeState;

// The value a Reader stands for: the document itself when the root is a scalar (simdjson reads
// scalar roots only through the document), else a value inside it.
struct Cursor {
  od::document* doc = nullptr;
  od::value* value = nullptr;

  template <class F>
  auto Visit(F&& f) {
    return doc != nullptr ? f(*doc) : f(*value);
  }
};

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view Token(od::value& v) { return TrimRight(v.raw_json_token()); }
std::string_view Token(od::document& d) {
  std::string_view t;
  if (d.raw_json_token().get(t)) return {};
  return TrimRight(t);
}

const char* KindName(od::json_type t) {
  switch (t) {
    case od::json_type::array:
      return "array";
    case od::json_type::object:
      return "object";
    case od::json_type::number:
      return "number";
    case od::json_type::string:
      return "string";
    case od::json_type::boolean:
      return "bool";
    case od::json_type::null:
      return "null";
  }
  return "value";
}

std::string JoinPath(const std::vector<std::string_view>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out.push_back('.');
    out.append(path[i]);
  }
  return out;
}

int64_t OffsetOf(const DecodeState& s, const char* at) {
  return at == nullptr ? 0 : static_cast<int64_t>(at - s.begin);
}

// A fault that the strict scanner will usually explain better; kept when it cannot.
ReadResult ParserFault(DecodeState& s, simdjson::error_code err, std::string_view token) {
  if (s.failed) return ReadResult::kError;
  s.failed = true;
  s.error = DecodeError{DecodeErrorKind::kSyntax, OffsetOf(s, token.data()) + 1, JoinPath(s.path),
                        simdjson::error_message(err)};
  return ReadResult::kError;
}

ReadResult WrongType(DecodeState& s, std::string_view json_kind, std::string_view want,
                     std::string_view token) {
  if (s.failed) return ReadResult::kError;
  s.failed = true;
  const bool scalar = !token.empty() && token[0] != '{' && token[0] != '[';
  const int64_t offset =
      OffsetOf(s, token.data()) + (scalar ? static_cast<int64_t>(token.size()) : 1);
  std::string field = JoinPath(s.path);
  std::string text =
      field.empty() ? fmt::format("json: cannot read {} into a value of type {}", json_kind, want)
                    : fmt::format("json: cannot read {} into field \"{}\" of type {}", json_kind,
                                  field, want);
  s.error = DecodeError{DecodeErrorKind::kWrongType, offset, std::move(field), std::move(text)};
  return ReadResult::kError;
}

// Counts one more open container; input nested deeper than the scanner allows is refused
// before the parser follows it (and before this file's recursion could exhaust the stack).
class DepthGuard {
 public:
  explicit DepthGuard(DecodeState& s) : s_(s) { ++s_.depth; }
  ~DepthGuard() { --s_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool TooDeep() const { return s_.depth > kMaxDepth; }

 private:
  DecodeState& s_;
};

// Finds the value's JSON type; null values are consumed here.
template <class V>
ReadResult Classify(V& v, DecodeState& s, od::json_type& type) {
  if (auto err = v.type().get(type)) return ParserFault(s, err, Token(v));
  if (type != od::json_type::null) return ReadResult::kValue;
  bool is_null = false;
  if (auto err = v.is_null().get(is_null)) return ParserFault(s, err, Token(v));
  if (!is_null) return ParserFault(s, simdjson::N_ATOM_ERROR, Token(v));
  return ReadResult::kNull;
}

// Walks the members of an object value; fn(key, value) returns false when it recorded a
// failure. Keys are unescaped.
template <class V, class Fn>
ReadResult EachField(V& v, DecodeState& s, std::string_view token, Fn&& fn) {
  const DepthGuard guard(s);
  if (guard.TooDeep()) return ParserFault(s, simdjson::DEPTH_ERROR, token);
  od::object obj;
  if (auto err = v.get_object().get(obj)) return ParserFault(s, err, token);
  for (auto field : obj) {
    od::field f;
    if (auto err = std::move(field).get(f)) return ParserFault(s, err, token);
    std::string_view key;
    if (auto err = f.unescaped_key().get(key)) return ParserFault(s, err, token);
    if (!fn(key, f.value())) return ReadResult::kError;
  }
  return ReadResult::kValue;
}

// Walks the elements of an array value, as EachField.
template <class V, class Fn>
ReadResult EachElement(V& v, DecodeState& s, std::string_view token, Fn&& fn) {
  const DepthGuard guard(s);
  if (guard.TooDeep()) return ParserFault(s, simdjson::DEPTH_ERROR, token);
  od::array arr;
  if (auto err = v.get_array().get(arr)) return ParserFault(s, err, token);
  for (auto element : arr) {
    od::value ev;
    if (auto err = std::move(element).get(ev)) return ParserFault(s, err, token);
    if (!fn(ev)) return ReadResult::kError;
  }
  return ReadResult::kValue;
}

// Reads a value of JSON type `want_type` with `get`; other types fail as wrong types.
template <class V, class Get>
ReadResult ReadTyped(V& v, DecodeState& s, od::json_type want_type, std::string_view want,
                     Get&& get) {
  od::json_type type;
  if (ReadResult res = Classify(v, s, type); res != ReadResult::kValue) return res;
  if (type != want_type) return WrongType(s, KindName(type), want, Token(v));
  const std::string_view token = Token(v);
  const simdjson::error_code err = get(v);
  if (err == simdjson::SUCCESS) return ReadResult::kValue;
  // A number that does not fit the field (a fraction for an integer, too many digits).
  if (err == simdjson::INCORRECT_TYPE || err == simdjson::NUMBER_OUT_OF_RANGE ||
      err == simdjson::NUMBER_ERROR) {
    return WrongType(s, KindName(type), want, token);
  }
  return ParserFault(s, err, token);
}

// Checks the syntax of a value that is taken as text or skipped; simdjson does not check
// values it skips.
template <class V>
ReadResult RawText(V& v, DecodeState& s, std::string_view& out) {
  od::json_type type;
  if (auto err = v.type().get(type)) return ParserFault(s, err, Token(v));
  const std::string_view start = Token(v);
  simdjson::error_code err = simdjson::SUCCESS;
  if (type == od::json_type::object) {
    od::object obj;
    err = v.get_object().get(obj);
    if (!err) err = obj.raw_json().get(out);
  } else if (type == od::json_type::array) {
    od::array arr;
    err = v.get_array().get(arr);
    if (!err) err = arr.raw_json().get(out);
  } else {
    out = start;
  }
  if (err) return ParserFault(s, err, start);
  out = TrimRight(out);
  if (Scan(out).status != ScanStatus::kValid) {
    return ParserFault(s, simdjson::TAPE_ERROR, start);
  }
  return ReadResult::kValue;
}

template <class V>
ReadResult ReadAnyValue(V& v, DecodeState& s, Any& out);

ReadResult ReadAnyNumber(DecodeState& s, std::string_view token, Any& out) {
  if (!IsNumberToken(token)) return ParserFault(s, simdjson::NUMBER_ERROR, token);
  double d = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  if (ec != std::errc() || end != token.data() + token.size()) {
    return WrongType(s, "number", "64-bit float", token);
  }
  // An integer literal that the double does not reproduce keeps its digits.
  if (token.find_first_of(".eE") == std::string_view::npos) {
    std::string written;
    AppendDouble(written, d);
    if (written != token) {
      out = Any::ExactNumber(d, std::string(token));
      return ReadResult::kValue;
    }
  }
  out = Any::Number(d);
  return ReadResult::kValue;
}

template <class V>
ReadResult ReadAnyValue(V& v, DecodeState& s, Any& out) {
  od::json_type type;
  if (ReadResult res = Classify(v, s, type); res != ReadResult::kValue) {
    if (res == ReadResult::kNull) out = Any();
    return res;
  }
  switch (type) {
    case od::json_type::boolean: {
      bool b = false;
      if (auto err = v.get_bool().get(b)) return ParserFault(s, err, Token(v));
      out = Any::Bool(b);
      return ReadResult::kValue;
    }
    case od::json_type::number:
      return ReadAnyNumber(s, Token(v), out);
    case od::json_type::string: {
      const std::string_view token = Token(v);
      std::string_view text;
      if (auto err = v.get_string().get(text)) return ParserFault(s, err, token);
      out = Any::String(std::string(text));
      return ReadResult::kValue;
    }
    case od::json_type::array: {
      std::vector<Any> items;
      const ReadResult res = EachElement(v, s, Token(v), [&](od::value& element) {
        items.emplace_back();
        return ReadAnyValue(element, s, items.back()) != ReadResult::kError;
      });
      if (res == ReadResult::kValue) out = Any::Array(std::move(items));
      return res;
    }
    case od::json_type::object: {
      std::vector<Any::Member> members;
      const ReadResult res = EachField(v, s, Token(v), [&](std::string_view key, od::value& value) {
        members.emplace_back(std::string(key), Any());
        return ReadAnyValue(value, s, members.back().second) != ReadResult::kError;
      });
      if (res == ReadResult::kValue) out = Any::Object(std::move(members));
      return res;
    }
    case od::json_type::null:
      break;
  }
  return ReadResult::kValue;
}

// A parser and its padded buffer. A parser keeps about seven bytes per byte of the largest
// text it has read.
struct PooledParser {
  PooledParser() {
    // Room for the deepest nesting the decoder lets through, plus the values inside it. A
    // failure here shows again, as an error, when the first text is parsed.
    [[maybe_unused]] const auto err = parser.allocate(simdjson::SIMDJSON_PADDING, kMaxDepth + 2);
  }
  od::parser parser;
  std::string buffer;
};

// Parsers shared by every thread: a decoding takes one and gives it back. The pool keeps at
// most one a core, so what parsers hold follows the decodings under way, not the number of
// threads that ever decoded; texts above kKeepBytes get a parser of their own that is freed
// afterwards. Thread-safe.
constexpr size_t kKeepBytes = 1u << 20;

class ParserPool {
 public:
  static ParserPool& Get() {
    static ParserPool* pool = new ParserPool();  // never destroyed: threads may decode at exit
    return *pool;
  }

  std::unique_ptr<PooledParser> Take(size_t size) {
    takes_.fetch_add(1, std::memory_order_relaxed);
    if (size <= kKeepBytes) {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        auto parser = std::move(free_.back());
        free_.pop_back();
        return parser;
      }
    }
    return std::make_unique<PooledParser>();
  }

  void Give(std::unique_ptr<PooledParser> parser, size_t size) {
    if (size > kKeepBytes) return;
    std::lock_guard lock(mu_);
    if (free_.size() < keep_) free_.push_back(std::move(parser));
  }

  void ReleaseIfIdle() {
    const uint64_t takes = takes_.load(std::memory_order_relaxed);
    std::vector<std::unique_ptr<PooledParser>> released;
    {
      std::lock_guard lock(mu_);
      if (takes != takes_at_release_) {
        takes_at_release_ = takes;
        return;
      }
      released.swap(free_);
    }
  }

 private:
  ParserPool() : keep_(std::max(2u, std::thread::hardware_concurrency())) {}

  const size_t keep_;
  std::atomic<uint64_t> takes_{0};
  std::mutex mu_;
  std::vector<std::unique_ptr<PooledParser>> free_;  // GUARDED_BY(mu_)
  uint64_t takes_at_release_ = 0;                    // GUARDED_BY(mu_)
};

class ParserLease {
 public:
  explicit ParserLease(size_t size) : size_(size), parser_(ParserPool::Get().Take(size)) {}
  ~ParserLease() { ParserPool::Get().Give(std::move(parser_), size_); }
  ParserLease(const ParserLease&) = delete;
  ParserLease& operator=(const ParserLease&) = delete;

  PooledParser& get() { return *parser_; }

 private:
  const size_t size_;
  std::unique_ptr<PooledParser> parser_;
};

// The strict scanner's verdict comes first: it sees faults that simdjson either reports
// differently or, in values it skipped, not at all.
DecodeError Explain(std::string_view input, DecodeState& s) {
  const ScanResult scan = Scan(input);
  switch (scan.status) {
    case ScanStatus::kEmpty:
      return {DecodeErrorKind::kEmpty, 0, {}, "empty JSON input"};
    case ScanStatus::kUnexpectedEnd:
      return {DecodeErrorKind::kUnexpectedEnd,
              static_cast<int64_t>(input.size()),
              {},
              "unexpected end of JSON input"};
    case ScanStatus::kSyntax:
      return {DecodeErrorKind::kSyntax, static_cast<int64_t>(scan.offset), {}, scan.message};
    case ScanStatus::kValid:
      break;
  }
  return std::move(s.error);
}

}  // namespace

// The lenient readings of a text: true/false is "1"/"0", a number its decimal text (see
// DecodeOptions). Nothing when the value is neither, or reading is strict.
template <class V>
std::optional<ReadResult> ReadTextQuirk(V& v, DecodeState& s, std::string& out,
                                        std::string_view want) {
  od::json_type type;
  if (!s.lenient || v.type().get(type)) return std::nullopt;
  if (type == od::json_type::boolean) {
    bool flag = false;
    if (v.get_bool().get(flag)) return std::nullopt;
    out = flag ? "1" : "0";
    return ReadResult::kValue;
  }
  if (type != od::json_type::number) return std::nullopt;
  const std::string_view token = Token(v);
  if (!IsNumberToken(token)) return ParserFault(s, simdjson::NUMBER_ERROR, token);
  if (token.find_first_of(".eE") == std::string_view::npos) {
    out.assign(token);
    return ReadResult::kValue;
  }
  double d = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  // A magnitude beyond the double's range has no decimal text to give.
  if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(d)) {
    return WrongType(s, "number", want, token);
  }
  out.clear();
  AppendDouble(out, d);
  return ReadResult::kValue;
}

ReadResult Reader::ReadString(std::string& out, std::string_view want) {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    if (auto quirk = ReadTextQuirk(v, *state_, out, want)) return *quirk;
    return ReadTyped(v, *state_, od::json_type::string, want, [&](auto& x) {
      // A string without escapes (an image's Base64, most IDs) is copied straight from the
      // input: the parser has already checked its UTF-8 and that it holds no control bytes.
      const std::string_view token = Token(x);
      if (token.size() >= 2 && token.back() == '"' &&
          std::memchr(token.data(), '\\', token.size()) == nullptr) {
        out.assign(token.data() + 1, token.size() - 2);
        return simdjson::SUCCESS;
      }
      std::string_view text;
      const auto err = x.get_string().get(text);
      if (!err) out.assign(text);
      return err;
    });
  });
}

// A number written as a string's text, as a whole: the JSON number grammar, and for an
// integer no fraction or exponent and no overflow.
template <class T>
bool ParseNumberText(std::string_view text, T& out) {
  if (!IsNumberToken(text)) return false;
  const char* end = text.data() + text.size();
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>) {
    r = std::from_chars(text.data(), end, out);
    if (r.ec == std::errc() && !std::isfinite(out)) return false;
  } else {
    r = std::from_chars(text.data(), end, out, 10);
  }
  return r.ec == std::errc() && r.ptr == end;
}

// The lenient readings of a number: "" is absent (kNull, `out` untouched) and, for an
// integer, true/false is 1/0; with numeric_text, a string holding a number is that number.
// Nothing when the value is none of these, or reading is strict.
template <class V, class T>
std::optional<ReadResult> ReadNumberQuirk(V& v, DecodeState& s, T& out, bool integer,
                                          std::string_view want) {
  od::json_type type;
  if ((!s.lenient && !s.numeric_text) || v.type().get(type)) return std::nullopt;
  if (s.numeric_text && type == od::json_type::string && Token(v) != "\"\"") {
    const std::string_view token = Token(v);
    std::string_view text;
    if (v.get_string().get(text)) return std::nullopt;
    if (ParseNumberText(text, out)) return ReadResult::kValue;
    return WrongType(s, "string", want, token);
  }
  if (!s.lenient) return std::nullopt;
  if (type == od::json_type::string && Token(v) == "\"\"") {
    std::string_view text;
    if (v.get_string().get(text)) return std::nullopt;
    return ReadResult::kNull;
  }
  if (integer && type == od::json_type::boolean) {
    bool flag = false;
    if (v.get_bool().get(flag)) return std::nullopt;
    out = flag ? 1 : 0;
    return ReadResult::kValue;
  }
  return std::nullopt;
}

ReadResult Reader::ReadInt64(int64_t& out, std::string_view want) {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    if (auto quirk = ReadNumberQuirk(v, *state_, out, true, want)) return *quirk;
    return ReadTyped(v, *state_, od::json_type::number, want,
                     [&](auto& x) { return x.get_int64().get(out); });
  });
}

ReadResult Reader::ReadUint64(uint64_t& out, std::string_view want) {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    if (auto quirk = ReadNumberQuirk(v, *state_, out, true, want)) return *quirk;
    return ReadTyped(v, *state_, od::json_type::number, want,
                     [&](auto& x) { return x.get_uint64().get(out); });
  });
}

ReadResult Reader::ReadDouble(double& out, std::string_view want) {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    if (auto quirk = ReadNumberQuirk(v, *state_, out, false, want)) return *quirk;
    return ReadTyped(v, *state_, od::json_type::number, want,
                     [&](auto& x) { return x.get_double().get(out); });
  });
}

ReadResult Reader::ReadBool(bool& out, std::string_view want) {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    return ReadTyped(v, *state_, od::json_type::boolean, want,
                     [&](auto& x) { return x.get_bool().get(out); });
  });
}

ReadResult Reader::ReadObject(FieldVisitor visit, std::string_view want) {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    od::json_type type;
    if (ReadResult res = Classify(v, *state_, type); res != ReadResult::kValue) return res;
    const std::string_view token = Token(v);
    if (type != od::json_type::object) return WrongType(*state_, KindName(type), want, token);
    return EachField(v, *state_, token, [&](std::string_view key, od::value& value) {
      Cursor inner{nullptr, &value};
      Reader reader(&inner, state_);
      return visit(key, reader);
    });
  });
}

ReadResult Reader::ReadArray(ElementVisitor visit, std::string_view want) {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    od::json_type type;
    if (ReadResult res = Classify(v, *state_, type); res != ReadResult::kValue) return res;
    const std::string_view token = Token(v);
    if (type != od::json_type::array) return WrongType(*state_, KindName(type), want, token);
    return EachElement(v, *state_, token, [&](od::value& element) {
      Cursor inner{nullptr, &element};
      Reader reader(&inner, state_);
      return visit(reader);
    });
  });
}

ReadResult Reader::ReadAny(Any& out) {
  return static_cast<Cursor*>(cursor_)->Visit(
      [&](auto& v) { return ReadAnyValue(v, *state_, out); });
}

ReadResult Reader::ReadRaw(std::string& out) {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    std::string_view text;
    const ReadResult res = RawText(v, *state_, text);
    if (res == ReadResult::kValue) out.assign(text);
    return res;
  });
}

bool Reader::Skip() {
  return static_cast<Cursor*>(cursor_)->Visit([&](auto& v) {
    std::string_view text;
    return RawText(v, *state_, text) == ReadResult::kValue;
  });
}

void Reader::Enter(std::string_view key) { state_->path.push_back(key); }
void Reader::Leave() { state_->path.pop_back(); }

ReadResult Reader::FailWrongType(std::string_view json_kind, std::string_view want) {
  return WrongType(*state_, json_kind, want, {});
}

ReadResult Reader::FailInvalid(std::string_view reason) {
  if (state_->failed) return ReadResult::kError;
  state_->failed = true;
  std::string field = JoinPath(state_->path);
  std::string text = fmt::format("json: field \"{}\": {}", field, reason);
  state_->error = DecodeError{DecodeErrorKind::kInvalidValue, 0, std::move(field), std::move(text)};
  return ReadResult::kError;
}

namespace internal {

DecodeStatus DecodeWith(std::string_view input, size_t capacity,
                        FunctionRef<bool(Reader&)> read_root, DecodeOptions options) {
  ParserLease lease(input.size());
  PooledParser& tp = lease.get();
  simdjson::padded_string_view text;
  if (capacity >= input.size() + simdjson::SIMDJSON_PADDING) {
    // The bytes past the text are read, never used: they need no particular value.
    text = simdjson::padded_string_view(input.data(), input.size(), capacity);
  } else {
    tp.buffer.resize(input.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(tp.buffer.data(), input.data(), input.size());
    std::memset(tp.buffer.data() + input.size(), 0, simdjson::SIMDJSON_PADDING);
    text = simdjson::padded_string_view(tp.buffer.data(), input.size(), tp.buffer.size());
  }

  DecodeState state;
  state.begin = text.data();
  state.lenient = options.lenient_scalars;
  state.numeric_text = options.numeric_text;
  od::document doc;
  simdjson::error_code err = tp.parser.iterate(text).get(doc);
  bool scalar = false;
  if (!err) err = doc.is_scalar().get(scalar);
  if (err) {
    ParserFault(state, err, {});
  } else if (scalar) {
    Cursor root{&doc, nullptr};
    Reader reader(&root, &state);
    // Scalar roots are small in practice; the scanner also checks what follows them.
    if (read_root(reader) && Scan(input).status != ScanStatus::kValid) {
      ParserFault(state, simdjson::TRAILING_CONTENT, {});
    }
  } else {
    od::value value;
    if ((err = doc.get_value().get(value))) {
      ParserFault(state, err, {});
    } else {
      Cursor root{nullptr, &value};
      Reader reader(&root, &state);
      const char* rest = nullptr;
      if (read_root(reader) && !doc.current_location().get(rest)) {
        // The parser still stands inside the input: something follows the root value.
        ParserFault(state, simdjson::TRAILING_CONTENT, std::string_view(rest, 1));
      }
    }
  }
  if (!state.failed) return {};
  return tl::unexpected(Explain(input, state));
}

}  // namespace internal

void ReleaseIdleParsers() { ParserPool::Get().ReleaseIfIdle(); }

}  // namespace morvane::json
