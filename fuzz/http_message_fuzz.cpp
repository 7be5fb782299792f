// Feeds arbitrary bytes to the transport's request reader in pieces, as a connection would:
// it must end in requests, a wait for more, or a refusal, and never read past what it got.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/server/message_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using morvane::server::MessageReader;
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;  // the first byte sets the size of the reads
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  MessageReader reader({.max_body_size = 4096, .max_head_size = 2048, .max_header_count = 20});
  while (!input.empty()) {
    std::string_view chunk = input.substr(0, piece);
    while (!chunk.empty()) {
      size_t used = 0;
      const auto event = reader.Feed(chunk, used);
      if (used > chunk.size()) std::abort();
      chunk.remove_prefix(used);
      input.remove_prefix(used);
      if (event == MessageReader::Event::kError) return 0;
      // As a connection does: the route's limit (here half the reader's) before the body.
      if (event == MessageReader::Event::kHead && !reader.LimitBody(2048)) return 0;
      if (event == MessageReader::Event::kMessage) {
        (void)reader.TakeRequest();
        reader.Reset();
      }
      if (event == MessageReader::Event::kNeedMore) break;
    }
    if (!chunk.empty()) return 0;
  }
  return 0;
}
