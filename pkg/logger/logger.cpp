/*
 * Turns a message and its attributes into one JSON line and hands it to the sinks of the logger.
 * Log drops entries by level and sampling before EncodeLine does any formatting; AppendAttrs then
 * writes each pair through AppendValue, which comes back to AppendAttrs for nested groups. Loggers
 * derived with With share one Core, thus the sinks and the sampler, and differ only in their
 * pre-encoded fixed attributes. SetupSlog ties level, file writer and default logger together.
 */
#include "pkg/logger/logger.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "pkg/json/escape.h"
#include "pkg/logger/rotatelog.h"
#include "pkg/logger/sampler.h"
#include "pkg/timeutil/clock.h"

namespace morvane::logger {

struct Logger::Core {
  std::vector<LineSink> sinks;
  // Mutable because core_ points to a const Core, while Allow changes the counters of repeated
  // messages.
  mutable Sampler sampler;
};

namespace {

void AppendValue(std::string& out, const Value& value);

// JSON has no number for NaN or infinity, so these become strings and the line stays parseable.
void AppendDouble(std::string& out, double v) {
  if (std::isnan(v) || std::isinf(v)) {
    json::AppendString(out, std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
    return;
  }
  fmt::format_to(std::back_inserter(out), "{}", v);
}

struct ValueWriter {
  std::string& out;
  void operator()(std::nullptr_t) const { out.append("null"); }
  void operator()(const std::string& v) const { json::AppendString(out, v); }
  void operator()(int64_t v) const { fmt::format_to(std::back_inserter(out), "{}", v); }
  void operator()(uint64_t v) const { fmt::format_to(std::back_inserter(out), "{}", v); }
  void operator()(double v) const { AppendDouble(out, v); }
  void operator()(bool v) const { out.append(v ? "true" : "false"); }
  void operator()(std::chrono::nanoseconds v) const {
    // Written in seconds: 1500 ms is 1,500,000,000 ns and gives 1.5.
    AppendDouble(out, static_cast<double>(v.count()) / 1e9);
  }
  void operator()(std::chrono::system_clock::time_point v) const {
    json::AppendString(out, timeutil::FormatDateTimeMillis(v));
  }
  void operator()(const ErrorText& v) const { json::AppendString(out, v.text); }
  void operator()(const Group& v) const {
    out.push_back('{');
    std::string inner;
    // For one attribute a = 1, inner is ,"a":1 and copying from index 1 removes the comma; an
    // empty group stays {}.
    AppendAttrs(inner, v.attrs.data(), v.attrs.size());
    if (!inner.empty()) out.append(inner, 1);  // drop the leading ','
    out.push_back('}');
  }
  // The text is copied unchecked, so it must be valid JSON without line breaks; an empty one
  // becomes null.
  void operator()(const Json& v) const { out.append(v.text.empty() ? "null" : v.text); }
};

void AppendValue(std::string& out, const Value& value) { std::visit(ValueWriter{out}, value); }

Logger& DefaultSlot() {
  // Never deleted, so code that logs during static destruction still finds a live logger.
  static Logger* logger = new Logger(
      {[](std::string_view line) { (void)!::write(STDERR_FILENO, line.data(), line.size()); }}, {});
  return *logger;
}

// A steady clock keeps the sampling windows unaffected by changes of the system time.
int64_t MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void AppendAttrs(std::string& out, const Attr* attrs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    out.push_back(',');
    json::AppendString(out, attrs[i].key);
    out.push_back(':');
    AppendValue(out, attrs[i].value);
  }
}

std::string EncodeLine(Level level, std::chrono::system_clock::time_point ts, std::string_view msg,
                       std::string_view fixed_json, const Attr* attrs, size_t count) {
  std::string out;
  out.reserve(128 + msg.size() + fixed_json.size());
  out.append("{\"level\":\"");
  out.append(LevelName(level));
  out.append("\",\"ts\":\"");
  out.append(timeutil::FormatDateTimeMillis(ts));
  out.append("\",\"msg\":");
  json::AppendString(out, msg);
  // Needs no separator here: fixed_json is empty or starts with ','.
  out.append(fixed_json);
  AppendAttrs(out, attrs, count);
  out.push_back('}');
  return out;
}

Logger::Logger() : core_(std::make_shared<Core>()) {}

Logger::Logger(std::vector<LineSink> sinks, std::vector<Attr> fixed) {
  auto core = std::make_shared<Core>();
  core->sinks = std::move(sinks);
  core_ = std::move(core);
  AppendAttrs(fixed_json_, fixed.data(), fixed.size());
}

void Logger::Log(Level level, std::string_view msg, const Attr* attrs, size_t count) const {
  // Filtered entries must leave before Allow, or they would use up the sampler's quota for their
  // message.
  if (!Enabled(level) || core_->sinks.empty()) return;
  if (!core_->sampler.Allow(level, msg, MonotonicNanos())) return;
  std::string line =
      EncodeLine(level, std::chrono::system_clock::now(), msg, fixed_json_, attrs, count);
  // Added before the loop so that one sink call carries the whole line.
  line.push_back('\n');
  for (const auto& sink : core_->sinks) sink(line);
}

void Logger::Debug(std::string_view msg, std::initializer_list<Attr> attrs) const {
  Log(Level::kDebug, msg, attrs.begin(), attrs.size());
}
void Logger::Info(std::string_view msg, std::initializer_list<Attr> attrs) const {
  Log(Level::kInfo, msg, attrs.begin(), attrs.size());
}
void Logger::Warn(std::string_view msg, std::initializer_list<Attr> attrs) const {
  Log(Level::kWarn, msg, attrs.begin(), attrs.size());
}
void Logger::Error(std::string_view msg, std::initializer_list<Attr> attrs) const {
  Log(Level::kError, msg, attrs.begin(), attrs.size());
}

Logger Logger::With(std::initializer_list<Attr> attrs) const {
  // The copy shares Core but owns its string, so this logger's fixed attributes stay as they were.
  Logger copy = *this;
  AppendAttrs(copy.fixed_json_, attrs.begin(), attrs.size());
  return copy;
}

std::shared_ptr<RotatingWriter> Rotatelog(const std::filesystem::path& dir,
                                          std::chrono::nanoseconds max_age,
                                          std::chrono::nanoseconds rotation_time,
                                          int64_t rotation_size) {
  return std::make_shared<RotatingWriter>(dir, max_age, rotation_time, rotation_size);
}

Logger NewJSONLogger(bool debug, std::shared_ptr<RotatingWriter> writer) {
  std::vector<LineSink> sinks;
  // The captured shared_ptr keeps the writer open for as long as some logger still holds this
  // sink.
  if (writer) sinks.push_back([writer](std::string_view line) { writer->Write(line); });
  if (debug) {
    sinks.push_back(
        [](std::string_view line) { (void)!::write(STDOUT_FILENO, line.data(), line.size()); });
  }
  return Logger(std::move(sinks), {});
}

Logger SetupSlog(const LogConfig& config) {
  SetLevel(config.level);
  auto writer = Rotatelog(config.dir, config.max_age, config.rotation_time, config.rotation_size);
  Logger logger = NewJSONLogger(config.debug, std::move(writer));
  if (!config.id.empty()) logger = logger.With({{"serviceID", config.id}});
  if (!config.version.empty()) logger = logger.With({{"serviceVersion", config.version}});
  SetDefault(logger);
  return logger;
}

const Logger& Default() { return DefaultSlot(); }

// Assigns into the slot, so references obtained from Default earlier see the new logger; nothing
// locks this, so no other thread may log through them meanwhile.
void SetDefault(Logger logger) { DefaultSlot() = std::move(logger); }

}  // namespace morvane::logger
