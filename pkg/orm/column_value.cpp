#include "pkg/orm/column_value.h"

#include <fmt/format.h>

#include <ctime>

namespace morvane::orm {
namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Reads "Z", "+08", "+08:00" or "+0800" at pos; true when the whole rest is such a zone.
bool ParseZone(std::string_view s, size_t pos, int& offset_seconds) {
  offset_seconds = 0;
  if (pos == s.size()) return true;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int hours = 0, minutes = 0;
  if (!Digits(s, pos + 1, 2, hours)) return false;
  size_t at = pos + 3;
  if (at < s.size() && s[at] == ':') ++at;
  if (at < s.size()) {
    if (!Digits(s, at, 2, minutes) || at + 2 != s.size()) return false;
  }
  offset_seconds = (hours * 3600 + minutes * 60) * (s[pos] == '-' ? -1 : 1);
  return true;
}

}  // namespace

std::string FormatStoredTime(const Time& t) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(t.time_point().time_since_epoch()).count();
  int64_t secs = micros / 1000000;
  int64_t frac = micros % 1000000;
  if (frac < 0) frac += 1000000, --secs;
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

Result<Time> ParseStoredTime(std::string_view s) {
  auto bad = [&] { return Errorf("can not convert {} to timestamptz", s); };
  int year, mon, day, hour, min, sec;
  if (s.size() < 19 || !Digits(s, 0, 4, year) || s[4] != '-' || !Digits(s, 5, 2, mon) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || (s[10] != ' ' && s[10] != 'T') ||
      !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, min) || s[16] != ':' ||
      !Digits(s, 17, 2, sec) || mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 ||
      min > 59 || sec > 60) {
    return bad();
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    int digits = 0;
    for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits) {
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
    }
    if (digits == 0) return bad();
    for (int d = digits; d < 9; ++d) nanos *= 10;
  }
  int offset = 0;
  if (!ParseZone(s, pos, offset)) return bad();
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = mon - 1, tm.tm_mday = day;
  tm.tm_hour = hour, tm.tm_min = min, tm.tm_sec = sec;
  const int64_t utc = static_cast<int64_t>(timegm(&tm)) - offset;
  return Time(Time::Clock::time_point(std::chrono::duration_cast<Time::Clock::duration>(
      std::chrono::seconds(utc) + std::chrono::nanoseconds(nanos))));
}

Status ColumnTraits<bool>::From(const ColumnValue& c, bool& v) {
  if (c.null) {
    v = false;
    return {};
  }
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

}  // namespace morvane::orm
