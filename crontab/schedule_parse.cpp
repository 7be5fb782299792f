// Parsing of schedule texts into FieldSchedule or IntervalSchedule.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "crontab/field_schedule.h"
#include "crontab/schedule.h"
#include "pkg/strutil/strutil.h"
#include "pkg/timeutil/duration.h"

namespace morvane::crontab {
namespace {

// ParseNumber adds a name's index to the field's min, so the order matters: "jul" is index 6 and
// becomes month 7.
constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"sun", "mon", "tue", "wed",
                                                           "thu", "fri", "sat"};

// Limits and names that let one parser serve all six fields. Values must stay below 64, since
// ParsePart turns each into a bit of a uint64_t.
struct FieldRule {
  std::string_view name;
  int min;
  int max;          // the range that "*" covers
  int written_max;  // the largest value accepted in the text (7 = Sunday for weekdays)
  const std::string_view* names = nullptr;  // names[i] stands for min + i
  size_t name_count = 0;
};

constexpr FieldRule kSeconds{"second", 0, 59, 59};
constexpr FieldRule kMinutes{"minute", 0, 59, 59};
constexpr FieldRule kHours{"hour", 0, 23, 23};
constexpr FieldRule kDays{"day of month", 1, 31, 31};
constexpr FieldRule kMonths{"month", 1, 12, 12, kMonthNames.data(), kMonthNames.size()};
// Sunday may be written 0 or 7, but "*" stops at 6; ParseFields folds 7 into 0.
constexpr FieldRule kWeekdays{"day of week", 0, 6, 7, kWeekdayNames.data(), kWeekdayNames.size()};

struct Descriptor {
  std::string_view name;
  std::string_view fields;
};

// Parse matches these names exactly, case included, and parses the fields text in turn, so each
// must be a valid six-field schedule.
constexpr Descriptor kDescriptors[] = {
    {"@yearly", "0 0 0 1 1 *"}, {"@annually", "0 0 0 1 1 *"}, {"@monthly", "0 0 0 1 * *"},
    {"@weekly", "0 0 0 * * 0"}, {"@daily", "0 0 0 * * *"},    {"@midnight", "0 0 0 * * *"},
    {"@hourly", "0 0 * * * *"},
};

constexpr std::string_view kBlanks = " \t\r\n";

// Keeps empty pieces and returns at least one, so callers can index [0] and detect mistakes:
// "1,,2" gives "1", "", "2". The pieces are views into s and last only as long as its text.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Unlike Split, treats a run of blanks as one separator and yields no empty words.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while ((i = s.find_first_not_of(kBlanks, i)) != std::string_view::npos) {
    const size_t end = s.find_first_of(kBlanks, i);
    words.push_back(s.substr(i, end == std::string_view::npos ? end : end - i));
    // After the last word this is npos, from which the next search finds nothing and ends the
    // loop.
    i = end;
  }
  return words;
}

// Tries names first, then plain digits without a sign. The range is left to CheckRange.
Result<int> ParseNumber(std::string_view s, const FieldRule& rule) {
  if (s.empty()) return Errorf("{}: missing number", rule.name);
  for (size_t i = 0; i < rule.name_count; ++i) {
    if (strutil::EqualFold(s, rule.names[i])) return rule.min + static_cast<int>(i);
  }
  int value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return Errorf("{}: \"{}\" is not a number", rule.name, s);
    // Stops the growth before int can overflow: value peaks at 10009, still far outside every
    // field.
    if (value > 1000) continue;  // already out of range; keep reading to validate digits
    value = value * 10 + (c - '0');
  }
  return value;
}

// Tests against written_max rather than max, so that weekday 7 passes.
Status CheckRange(int value, const FieldRule& rule) {
  if (value < rule.min || value > rule.written_max) {
    return Errorf("{}: {} is out of range {}-{}", rule.name, value, rule.min, rule.written_max);
  }
  return {};
}

// One list element: "*", "?", "a", "a-b", each optionally followed by "/step".
Result<uint64_t> ParsePart(std::string_view part, const FieldRule& rule, bool& any) {
  const auto slash = Split(part, '/');
  if (slash.size() > 2) return Errorf("{}: too many slashes in \"{}\"", rule.name, part);
  const auto dash = Split(slash[0], '-');
  if (dash.size() > 2) return Errorf("{}: too many hyphens in \"{}\"", rule.name, part);

  int step = 1;
  if (slash.size() == 2) {
    auto parsed = ParseNumber(slash[1], FieldRule{rule.name, 0, 0, 0});
    if (!parsed || *parsed < 1) {
      return Errorf("{}: step must be a positive number in \"{}\"", rule.name, part);
    }
    step = *parsed;
  }

  int low, high;
  if (slash[0] == "*" || slash[0] == "?") {
    low = rule.min, high = rule.max;
    if (step == 1) any = true;
  } else {
    auto first = ParseNumber(dash[0], rule);
    if (!first) return Unexpected(first.error());
    if (auto ok = CheckRange(*first, rule); !ok) return Unexpected(ok.error());
    low = high = *first;
    if (dash.size() == 2) {
      auto last = ParseNumber(dash[1], rule);
      if (!last) return Unexpected(last.error());
      if (auto ok = CheckRange(*last, rule); !ok) return Unexpected(ok.error());
      high = *last;
      // Names compare by number: "sat-sun" is 6 to 0 and refused, while "6-7" is accepted.
      if (high < low) return Errorf("{}: range \"{}\" runs backwards", rule.name, slash[0]);
    } else if (slash.size() == 2) {
      // For seconds "5/20" gives 5, 25, 45. The max matters for weekday "7/3": rule.max is 6, and
      // without it the loop below would set no bit.
      high = std::max(low, rule.max);  // "a/step" runs from a to the end of the field
    }
  }

  uint64_t bits = 0;
  for (int v = low; v <= high; v += step) bits |= uint64_t{1} << v;
  return bits;
}

// Combines the elements with OR, so duplicates and overlaps change nothing: "1-3,2" equals "1-3".
Result<uint64_t> ParseField(std::string_view field, const FieldRule& rule, bool& any) {
  uint64_t bits = 0;
  for (const auto part : Split(field, ',')) {
    if (part.empty()) return Errorf("{}: empty list element in \"{}\"", rule.name, field);
    auto parsed = ParsePart(part, rule, any);
    if (!parsed) return parsed;
    bits |= *parsed;
  }
  return bits;
}

Result<FieldSet> ParseFields(const std::vector<std::string_view>& words) {
  if (words.size() != 6) {
    return Errorf("expected 6 fields (second minute hour day-of-month month day-of-week), found {}",
                  words.size());
  }
  FieldSet f;
  // Only the two day fields need to remember a wildcard; the other four share this flag, which is
  // not read.
  bool unused = false;
  struct Target {
    const FieldRule& rule;
    uint64_t& bits;
    bool& any;
  };
  // The order must follow the field order of the text, because words[i] is parsed with targets[i].
  const Target targets[] = {
      {kSeconds, f.seconds, unused}, {kMinutes, f.minutes, unused},
      {kHours, f.hours, unused},     {kDays, f.days, f.days_any},
      {kMonths, f.months, unused},   {kWeekdays, f.weekdays, f.weekdays_any},
  };
  for (size_t i = 0; i < 6; ++i) {
    auto bits = ParseField(words[i], targets[i].rule, targets[i].any);
    if (!bits) return Unexpected(bits.error());
    targets[i].bits = *bits;
  }
  // "5-7" sets bits 5, 6, 7 and becomes 0, 5, 6. This comes before the check below, so later code
  // sees only 0-6.
  if (f.weekdays & (uint64_t{1} << 7)) f.weekdays = (f.weekdays & ~(uint64_t{1} << 7)) | 1;
  // In "0 0 0 30 2 *" each field is valid alone; only a check of the combination can refuse it.
  if (!CanEverMatch(f)) return Errorf("no chosen month has the chosen day of month");
  return f;
}

Result<std::shared_ptr<const Schedule>> ParseInterval(std::string_view text) {
  auto interval = timeutil::ParseDuration(text);
  if (!interval) return Unexpected(interval.error());
  // Checked before the rounding below, which would otherwise raise "0s" to one second and accept
  // it.
  if (interval->count() <= 0) return Errorf("@every needs a positive interval, got \"{}\"", text);
  // Firing times are whole seconds; shorter intervals run once a second.
  const auto seconds = std::max(std::chrono::duration_cast<std::chrono::seconds>(*interval),
                                std::chrono::seconds(1));
  return std::make_shared<IntervalSchedule>(seconds);
}

Result<std::shared_ptr<const Schedule>> Parse(std::string_view text) {
  const auto words = Words(text);
  if (words.empty()) return Errorf("empty schedule");
  if (words[0].starts_with('@')) {
    if (words[0] == "@every") {
      if (words.size() != 2) return Errorf("@every needs one duration, such as \"@every 1h30m\"");
      return ParseInterval(words[1]);
    }
    for (const auto& d : kDescriptors) {
      // The recursion goes one level deep, as no fields text starts with '@'. An extra word, as in
      // "@daily 5", fails the match and ends in the error below.
      if (words[0] == d.name && words.size() == 1) return Parse(d.fields);
    }
    return Errorf("unknown descriptor \"{}\"", text.substr(text.find('@')));
  }
  auto fields = ParseFields(words);
  if (!fields) return Unexpected(fields.error());
  return std::make_shared<FieldSchedule>(*fields);
}

}  // namespace

// Adds the prefix here, outside the recursive Parse, so it appears once and quotes the caller's
// own text.
Result<std::shared_ptr<const Schedule>> ParseSchedule(std::string_view text) {
  auto schedule = Parse(text);
  if (!schedule) return Errorf("bad cron schedule \"{}\": {}", text, schedule.error().text());
  return schedule;
}

}  // namespace morvane::crontab
