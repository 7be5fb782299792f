/*
 * Screens object IDs and builds the status entries for refused ones, then merges those with the
 * entries of accepted objects. The merge relies on both lists being in upload order.
 */
#include "internal/api/object_ids.h"

#include "internal/core/gat1400/objects/object_results.h"
#include "pkg/web/error.h"

namespace morvane::api {

bool ValidObjectID(std::string_view id) {
  if (id.empty() || id.size() > kMaxObjectID) return false;
  for (const char c : id) {
    // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is signed,
    // and be refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

gat1400::ResponseStatusObject RefusedIDEntry(std::string_view id,
                                             std::chrono::system_clock::time_point now) {
  auto entry = gat1400::NewStatusEntry(std::string(id.substr(0, kMaxObjectID)), now);
  entry.StatusCode = 1;
  entry.StatusString = web::ErrBadRequest.Message();
  return entry;
}

gat1400::ResponseStatusObjects MergeEntries(
    gat1400::ResponseStatusObjects taken,
    std::vector<std::pair<size_t, gat1400::ResponseStatusObject>> refused) {
  if (refused.empty()) return taken;
  gat1400::ResponseStatusObjects out;
  out.reserve(taken.size() + refused.size());
  size_t next_taken = 0;
  size_t next_refused = 0;
  while (next_taken < taken.size() || next_refused < refused.size()) {
    // The output's length is the next upload position. With refusals at 0 and 2 and A, B taken,
    // the result is refusal, A, refusal, B.
    if (next_refused < refused.size() && refused[next_refused].first <= out.size()) {
      out.push_back(std::move(refused[next_refused++].second));
    } else if (next_taken < taken.size()) {
      out.push_back(std::move(taken[next_taken++]));
    } else {
      out.push_back(std::move(refused[next_refused++].second));
    }
  }
  return out;
}

}  // namespace morvane::api
