/*
 * Cuts a trace text into views and passes them to a single Warn call; sql alone is copied, since
 * dropping characters needs a buffer.
 */
#include "pkg/orm/logger.h"

#include <string>

namespace morvane::orm {

void Logger::Print(std::string_view text) const {
  const size_t newline = text.find('\n');
  if (newline == std::string_view::npos) {
    log_.Warn(kLogMessage, {{"detail", text}});
    return;
  }
  const std::string_view file = text.substr(0, newline);
  const std::string_view rest = text.substr(newline + 1);
  std::string sql;
  std::string_view since;
  const size_t open = rest.find('[');
  // Without "[" this stays npos; searching from npos + 1 would wrap to 0 and could match a lone
  // "]".
  const size_t close = open == std::string_view::npos ? open : rest.find(']', open + 1);
  if (close != std::string_view::npos) {
    since = rest.substr(open + 1, close - open - 1);
    sql.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
      // Skips just the backslash; the next pass copies the quote.
      if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '"') continue;
      sql.push_back(rest[i]);
    }
  }
  log_.Warn(kLogMessage, {{"file", file}, {"sql", sql}, {"since", since}});
}

}  // namespace morvane::orm
