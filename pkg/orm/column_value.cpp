/*
 * Converts times to and from their stored text, reads column values back into bools, times and
 * text lists, and strips NUL escapes from JSON text. The readers share one pattern: NULL becomes
 * the type's empty value and is no error. The target is written only after a conversion succeeds,
 * so a failed read leaves it unchanged.
 */
#include "pkg/orm/column_value.h"

#include <fmt/format.h>

#include <ctime>

namespace morvane::orm {

std::string FormatStoredTime(const Time& t) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(t.time_point().time_since_epoch()).count();
  int64_t secs = micros / 1000000;
  int64_t frac = micros % 1000000;
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1
  // microsecond gives 0 and -1, corrected to second -1 and fraction 999999.
  if (frac < 0) frac += 1000000, --secs;
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

Result<Time> ParseStoredTime(std::string_view s) {
  auto parsed = timeutil::ParseDateTime(s, timeutil::DateTimeForm::kStored);
  if (!parsed) return Errorf("can not convert {} to timestamptz", s);
  return Time(*parsed);
}

Status ColumnTraits<bool>::From(const ColumnValue& c, bool& v) {
  if (c.null) {
    v = false;
    return {};
  }
  // Any non-zero integer reads as true, whereas text must be one of the spellings listed below.
  if (c.kind == ColumnKind::kInt) {
    v = c.i != 0;
    return {};
  }
  if (c.s == "1" || c.s == "t" || c.s == "true" || c.s == "TRUE") {
    v = true;
  } else if (c.s == "0" || c.s == "f" || c.s == "false" || c.s == "FALSE") {
    v = false;
  } else {
    return Errorf("can not convert {} to boolean", c.s);
  }
  return {};
}

Status ColumnTraits<Time>::From(const ColumnValue& c, Time& v) {
  if (c.null) {
    v = Time();
    return {};
  }
  if (c.kind != ColumnKind::kText) {
    return Errorf("can not convert {} to timestamptz",
                  c.kind == ColumnKind::kInt ? std::to_string(c.i) : std::to_string(c.d));
  }
  auto parsed = ParseStoredTime(c.s);
  if (!parsed) return Unexpected(parsed.error());
  v = *parsed;
  return {};
}

Status ColumnTraits<std::vector<std::string>>::From(const ColumnValue& c,
                                                    std::vector<std::string>& v) {
  if (c.null) {
    v.clear();
    return {};
  }
  auto items = DecodeTextArray(c.s);
  if (!items) return Unexpected(items.error());
  v = std::move(*items);
  return {};
}

namespace internal {

std::string JsonWithoutNul(std::string json) {
  constexpr std::string_view kNul = "\\u0000";
  // This search may also hit an escaped backslash followed by plain u0000; the loop below tells
  // the two apart.
  if (json.find(kNul) == std::string::npos) return json;
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size();) {
    if (json[i] != '\\') {
      out.push_back(json[i++]);
    } else if (json.compare(i, kNul.size(), kNul) == 0) {
      i += kNul.size();
    } else {
      // Any other escape is copied whole, so an escaped backslash is never read as the start
      // of one.
      out.append(json, i, 2);
      // After a lone backslash at the very end, append has copied just one character; i then
      // passes the size and the loop ends.
      i += 2;
    }
  }
  return out;
}

}  // namespace internal

}  // namespace morvane::orm
