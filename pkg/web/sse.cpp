/*
 * Builds one event frame by splitting the data at each '\n' and dropping a '\r' before it:
 * "a\r\nb" gives "data:a\ndata:b\n\n". Empty data still gives one empty data line.
 */
#include "pkg/web/sse.h"

namespace morvane::web {

std::string EventFrame(std::string_view event, std::string_view data) {
  std::string frame;
  if (!event.empty()) {
    frame.append("event:").append(event.substr(0, event.find_first_of("\r\n"))).push_back('\n');
  }
  size_t pos = 0;
  while (true) {
    const size_t eol = data.find('\n', pos);
    std::string_view line = data.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    frame.append("data:").append(line).push_back('\n');
    if (eol == std::string_view::npos) break;
    pos = eol + 1;
  }
  frame.push_back('\n');
  return frame;
}

}  // namespace morvane::web
