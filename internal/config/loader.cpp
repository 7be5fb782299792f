/*
 * Turns TOML text into the configuration record in three passes. The parsed tree is flattened into
 * a map from dotted lower-case paths to loose values, environment text replaces values in that
 * map, and a table of bindings converts each value found and stores it in its field. LoadFile
 * reads the bytes for LoadText, which parses them and hands the tree to Decode. The first error
 * ends the loading, and no partly filled record is returned.
 */
#include "internal/config/loader.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "pkg/strutil/strutil.h"
#include "pkg/timeutil/duration.h"

namespace morvane::config {
namespace {

// A leaf value of the file, or the text of an environment override.
struct Loose;
using LooseList = std::vector<Loose>;
// The list alternative is a vector of this same type, hence the declaration ahead of it.
struct Loose {
  std::variant<std::string, int64_t, double, bool, LooseList> v;
};

using Flat = std::map<std::string, Loose>;  // lower-case key path -> leaf

Loose FromNode(const toml::node& node) {
  if (auto s = node.as_string()) return {s->get()};
  if (auto i = node.as_integer()) return {i->get()};
  if (auto f = node.as_floating_point()) return {f->get()};
  if (auto b = node.as_boolean()) return {b->get()};
  if (auto a = node.as_array()) {
    LooseList list;
    for (const auto& item : *a) list.push_back(FromNode(item));
    return {std::move(list)};
  }
  // Dates and times: keep their TOML text.
  std::ostringstream os;
  // A node has one type, so at most one of these three lines writes.
  if (auto d = node.as_date()) os << d->get();
  if (auto t = node.as_time()) os << t->get();
  if (auto dt = node.as_date_time()) os << dt->get();
  return {os.str()};
}

// Walks the tree depth first, so `addr` under [server.http] is stored as "server.http.addr". The
// empty prefix of the root is treated apart to avoid a leading dot.
void Flatten(const toml::table& table, const std::string& prefix, Flat& out,
             std::vector<std::string>& tables) {
  for (const auto& [key, node] : table) {
    const std::string path =
        prefix.empty() ? strutil::ToLower(key.str()) : prefix + "." + strutil::ToLower(key.str());
    if (const auto* sub = node.as_table()) {
      tables.push_back(path);
      Flatten(*sub, path, out, tables);
    } else {
      // Leaf keys that differ only in case share one path, and the one visited later wins.
      out[path] = FromNode(node);
    }
  }
}

std::string TypeName(const Loose& value) {
  // The cases follow the order of the alternatives in Loose::v; a change to that order must be
  // made here too.
  switch (value.v.index()) {
    case 0:
      return "string";
    case 1:
      return "int64";
    case 2:
      return "float64";
    case 3:
      return "bool";
    default:
      return "slice";
  }
}

// Only a list is refused. The integer 15123 becomes "15123", and true becomes "1", not "true".
Result<std::string> ToText(const Loose& value) {
  if (auto s = std::get_if<std::string>(&value.v)) return *s;
  if (auto i = std::get_if<int64_t>(&value.v)) return std::to_string(*i);
  if (auto f = std::get_if<double>(&value.v)) return fmt::format("{}", *f);
  if (auto b = std::get_if<bool>(&value.v)) return std::string(*b ? "1" : "0");
  return Errorf("expected type 'string', got unconvertible type '{}'", TypeName(value));
}

// Accepts a fixed set of spellings, so "yes" or "tRUE" is an error, while empty text counts as
// false.
Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s.empty() || s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" ||
      s == "False") {
    return false;
  }
  return Errorf("cannot parse '{}' as bool", s);
}

// Any number other than zero is true, including negative ones.
Result<bool> ToBool(const Loose& value) {
  if (auto b = std::get_if<bool>(&value.v)) return *b;
  if (auto i = std::get_if<int64_t>(&value.v)) return *i != 0;
  if (auto f = std::get_if<double>(&value.v)) return *f != 0;
  if (auto s = std::get_if<std::string>(&value.v)) return ParseBool(*s);
  return Errorf("expected type 'bool', got unconvertible type '{}'", TypeName(value));
}

Result<int64_t> ParseInt(const std::string& s) {
  // Without this line empty text would fail below, since strtoll would find no digits.
  if (s.empty()) return int64_t{0};
  // strtoll does not clear errno on success, so an old value would look like a range error.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "10" is 10, "0x10" is 16 and "010" is 8.
  const long long v = std::strtoll(s.c_str(), &end, 0);
  // Refuses a value out of range, text without digits such as "many", and trailing text as in
  // "25MB".
  if (errno != 0 || end == s.c_str() || *end != '\0') {
    return Errorf("cannot parse '{}' as int", s);
  }
  return static_cast<int64_t>(v);
}

Result<int64_t> ToInt(const Loose& value) {
  if (auto i = std::get_if<int64_t>(&value.v)) return *i;
  if (auto b = std::get_if<bool>(&value.v)) return int64_t{*b ? 1 : 0};
  // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (auto f = std::get_if<double>(&value.v)) return static_cast<int64_t>(*f);
  if (auto s = std::get_if<std::string>(&value.v)) return ParseInt(*s);
  return Errorf("expected type 'int64', got unconvertible type '{}'", TypeName(value));
}

Result<std::chrono::nanoseconds> ToDuration(const Loose& value) {
  // Text is tested first because ToInt takes text too and would reject "1h30m". A bare number
  // counts nanoseconds, so 200000000 is 200 ms.
  if (auto s = std::get_if<std::string>(&value.v)) return timeutil::ParseDuration(*s);
  auto n = ToInt(value);
  if (!n) return Unexpected(n.error());
  return std::chrono::nanoseconds(*n);
}

// Takes three shapes: an array, text split at commas, or another single value, which becomes a
// list of one.
Result<std::vector<std::string>> ToList(const Loose& value) {
  std::vector<std::string> out;
  if (auto list = std::get_if<LooseList>(&value.v)) {
    for (const auto& item : *list) {
      auto text = ToText(item);
      // One item that cannot become text, such as a nested array, fails the whole list.
      if (!text) return Unexpected(text.error());
      out.push_back(*text);
    }
    return out;
  }
  if (auto s = std::get_if<std::string>(&value.v)) {
    // Without this check the loop would add one empty item.
    if (s->empty()) return out;
    size_t start = 0;
    // For "a, b" the first turn takes "a" and moves `start` to 2; the second takes " b", trims it
    // to "b" and ends, as no comma is left. Empty items are kept: "a,,b" gives three and "a,"
    // gives two.
    while (true) {
      const size_t comma = s->find(',', start);
      std::string part = s->substr(start, comma == std::string::npos ? comma : comma - start);
      const auto first = part.find_first_not_of(" \t");
      const auto last = part.find_last_not_of(" \t");
      // A part made only of blanks has no first character, so it is handled before the length is
      // computed.
      out.push_back(first == std::string::npos ? "" : part.substr(first, last - first + 1));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return out;
  }
  auto text = ToText(value);
  if (!text) return Unexpected(text.error());
  out.push_back(*text);
  return out;
}

// One field of the record: its key path and how a leaf value is stored into it.
struct Binding {
  std::string path;
  std::function<Status(const Loose&)> set;
};

// The closure keeps a reference to `field`, so it may run only while the record exists. A failed
// conversion leaves the field as it was.
template <class T, class Convert>
Binding Bind(std::string path, T& field, Convert convert) {
  return {std::move(path), [&field, convert](const Loose& value) -> Status {
            auto converted = convert(value);
            if (!converted) return Unexpected(converted.error());
            field = *converted;
            return {};
          }};
}

// A field of the record is loaded only if it has a line here, and a key of the file without a line
// is ignored. The order decides which of several bad values is reported.
std::vector<Binding> Bindings(Bootstrap& c) {
  return {
      Bind("title", c.title, ToText),
      Bind("server.debug", c.server.debug, ToBool),
      Bind("server.debug_captcha", c.server.debug_captcha, ToText),
      Bind("server.http.addr", c.server.http.addr, ToText),
      Bind("server.http.jwt_secret", c.server.http.jwt_secret, ToText),
      Bind("server.http.verification_code", c.server.http.verification_code, ToBool),
      Bind("server.http.max_body_mb", c.server.http.max_body_mb, ToInt),
      Bind("server.http.max_connections", c.server.http.max_connections, ToInt),
      Bind("server.http.max_connections_per_ip", c.server.http.max_connections_per_ip, ToInt),
      Bind("server.http.max_event_streams", c.server.http.max_event_streams, ToInt),
      Bind("server.http.max_event_streams_per_ip", c.server.http.max_event_streams_per_ip, ToInt),
      Bind("server.http.max_image_downloads_per_ip", c.server.http.max_image_downloads_per_ip,
           ToInt),
      Bind("server.http.pprof.enabled", c.server.http.pprof.enabled, ToBool),
      Bind("server.http.pprof.access_ips", c.server.http.pprof.access_ips, ToList),
      Bind("server.db.debug", c.server.db.debug, ToBool),
      Bind("server.db.dsn", c.server.db.dsn, ToText),
      Bind("server.db.max_idle_conns", c.server.db.max_idle_conns, ToInt),
      Bind("server.db.max_open_conns", c.server.db.max_open_conns, ToInt),
      Bind("server.db.conn_max_lifetime", c.server.db.conn_max_lifetime, ToDuration),
      Bind("server.db.slow_threshold", c.server.db.slow_threshold, ToDuration),
      Bind("default_user.username", c.default_user.username, ToText),
      Bind("default_user.password", c.default_user.password, ToText),
      Bind("special_user.s_platform_id", c.special_user.s_platform_id, ToList),
      Bind("gat1400.server_id", c.gat1400.server_id, ToText),
      Bind("gat1400.host", c.gat1400.host, ToText),
      Bind("gat1400.port", c.gat1400.port, ToText),
      Bind("gat1400.prefix_dir", c.gat1400.prefix_dir, ToText),
      Bind("gat1400.max_size", c.gat1400.max_size, ToInt),
      Bind("gat1400.overflow_clean_num", c.gat1400.overflow_clean_num, ToInt),
      Bind("gat1400.auto_register", c.gat1400.auto_register, ToBool),
      Bind("gat1400.nonce_lifetime", c.gat1400.nonce_lifetime, ToDuration),
      Bind("gat1400.cascade.password", c.gat1400.cascade.password, ToText),
  };
}

// "gat1400.max_size" becomes "GAT1400_GAT1400_MAX_SIZE": the section has the same name as the
// prefix, so it appears twice.
std::string EnvName(const std::string& path) {
  std::string name = "GAT1400_" + strutil::ToUpper(path);
  for (auto& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

Result<Bootstrap> Decode(const toml::table& root, const EnvLookup& env) {
  Flat flat;
  std::vector<std::string> tables;
  Flatten(root, "", flat, tables);
  // Looping over the file's keys, not over the bindings, is what keeps a variable from adding a
  // key. The override is stored as text, so the converters must accept text for every type of
  // field.
  for (auto& [path, value] : flat) {
    if (auto override = env(EnvName(path)); override && !override->empty()) {
      value = Loose{*override};
    }
  }
  Bootstrap config;
  for (auto& binding : Bindings(config)) {
    // A leaf where a section is expected cannot be decoded.
    for (size_t dot = binding.path.find('.'); dot != std::string::npos;
         dot = binding.path.find('.', dot + 1)) {
      // For "server.http.addr" this tries "server" and then "server.http". With `server = 5` the
      // first is found as a leaf, and loading fails instead of silently skipping the section.
      const std::string prefix = binding.path.substr(0, dot);
      if (auto it = flat.find(prefix); it != flat.end()) {
        return Errorf("解析配置失败 '{}' expected a map, got '{}'", prefix, TypeName(it->second));
      }
    }
    const auto it = flat.find(binding.path);
    if (it == flat.end()) continue;
    if (auto status = binding.set(it->second); !status) {
      return Errorf("解析配置失败 '{}': {}", binding.path, status.error().text());
    }
  }
  return config;
}

}  // namespace

std::optional<std::string> ProcessEnv(const std::string& name) {
  // The text is copied at once, since a later change to the environment may invalidate the
  // pointer.
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<Bootstrap> LoadText(std::string_view text, const std::string& source, const EnvLookup& env) {
  toml::table table;
  // The parser throws on a syntax error; it is turned into a result here, with the position in the
  // text.
  try {
    table = toml::parse(text, source);
  } catch (const toml::parse_error& err) {
    return Errorf("读取配置失败 {} (line {}, column {}): {}", source, err.source().begin.line,
                  err.source().begin.column, err.description());
  }
  return Decode(table, env);
}

Result<Bootstrap> LoadFile(const std::filesystem::path& file, const EnvLookup& env) {
  std::ifstream in(file, std::ios::binary);
  // Any failure to open the file gives this message, which names its folder.
  if (!in) {
    return Errorf("读取配置失败 Config File \"config\" Not Found in \"[{}]\"",
                  file.parent_path().string());
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // An empty file is not an error: copying nothing sets failbit on `buffer`, not badbit on `in`,
  // and the empty text parses to an empty table.
  if (in.bad()) return Errorf("读取配置失败 read {}: input/output error", file.string());
  return LoadText(buffer.str(), file.string(), env);
}

}  // namespace morvane::config
