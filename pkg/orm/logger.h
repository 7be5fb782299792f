// The adapter from the layer's printf-style trace texts to structured log lines.
//
// A trace text is "<where>\n<statement part>". Print() splits it at the first line break and
// writes one warn line with the message "orm": with two parts, "file" (the first part),
// "sql" (the second, every backslash-quote turned into a plain quote) and "since" (the text
// inside the first pair of square brackets of the second part, empty when there is none, in
// which case "sql" is empty too); with one part, "detail" holding the whole text.
//
// Thread-safety: immutable; any thread may print.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "pkg/logger/logger.h"

namespace morvane::orm {

inline constexpr std::string_view kLogMessage = "orm";

class Logger {
 public:
  explicit Logger(logger::Logger log) : log_(std::move(log)) {}

  template <class... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) const {
    Print(fmt::format(format, std::forward<Args>(args)...));
  }
  void Print(std::string_view text) const;

 private:
  logger::Logger log_;
};

}  // namespace morvane::orm
