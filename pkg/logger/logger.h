// The process-wide structured logger: one JSON object per line.
//
// A line holds "level", "ts" (local time with milliseconds), "msg", the logger's fixed
// attributes ("serviceID", "serviceVersion" when set) and the call's own attributes in order.
// Repeated messages are sampled (see sampler.h). Lines go to a rotating file set and, in debug
// mode, also to standard output.
//
// Thread-safety: a Logger is an immutable handle; any thread may log through it at any time.
// SetupSlog installs the default logger once at start-up, before other threads start.
//
//   log.Info("device registered", {{"deviceID", id}, {"since", elapsed}});
//   log.Error("save face", {{"err", err}});
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/logger/attr.h"
#include "pkg/logger/level.h"

namespace morvane::logger {

class RotatingWriter;

// The settings of SetupSlog.
struct LogConfig {
  std::filesystem::path dir;                  // folder of the log files
  std::string id;                             // "serviceID" of every line when not empty
  std::string name;                           // carried, never written
  std::string version;                        // "serviceVersion" of every line when not empty
  bool debug = false;                         // also write every line to standard output
  std::chrono::nanoseconds max_age{0};        // below 1: 7 days
  std::chrono::nanoseconds rotation_time{0};  // below 1: 12 hours
  int64_t rotation_size = 0;                  // below 1: 10 MiB
  std::string level;                          // "debug", "warn", "error"; anything else info
};

// Where encoded lines go. Implementations must be thread-safe and write each line whole.
using LineSink = std::function<void(std::string_view line)>;

class Logger {
 public:
  // A logger that writes nowhere (the default until SetupSlog runs writes to standard error).
  Logger();
  Logger(std::vector<LineSink> sinks, std::vector<Attr> fixed);

  void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void Info(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void Log(Level level, std::string_view msg, const Attr* attrs, size_t count) const;
  void Log(Level level, std::string_view msg, const std::vector<Attr>& attrs) const {
    Log(level, msg, attrs.data(), attrs.size());
  }

  // A logger that writes the given attributes after the fixed ones of this logger.
  Logger With(std::initializer_list<Attr> attrs) const;

 private:
  struct Core;
  std::shared_ptr<const Core> core_;
  std::string fixed_json_;  // encoded fixed attributes, each preceded by ','
};

// Encodes one line without the trailing newline (exposed for tests).
std::string EncodeLine(Level level, std::chrono::system_clock::time_point ts, std::string_view msg,
                       std::string_view fixed_json, const Attr* attrs, size_t count);

// Appends ",\"key\":value" for each attribute.
void AppendAttrs(std::string& out, const Attr* attrs, size_t count);

// The rotating file writer for the given settings (defaults for values below 1).
std::shared_ptr<RotatingWriter> Rotatelog(const std::filesystem::path& dir,
                                          std::chrono::nanoseconds max_age,
                                          std::chrono::nanoseconds rotation_time,
                                          int64_t rotation_size);

// A JSON-line logger writing to `writer`, and to standard output as well when `debug`.
Logger NewJSONLogger(bool debug, std::shared_ptr<RotatingWriter> writer);

// Sets the level, builds the rotating writer and the logger with "serviceID" and
// "serviceVersion", installs it as the default logger and returns it.
Logger SetupSlog(const LogConfig& config);

// The process-wide logger.
const Logger& Default();
void SetDefault(Logger logger);

}  // namespace morvane::logger
