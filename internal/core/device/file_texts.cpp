/*
 * Walks the object's field entries at compile time and test-encodes its string fields to GBK,
 * keeping the first failure as a bad-request error.
 */
#include "internal/core/device/file_texts.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "pkg/gbk/gbk.h"

namespace morvane::device {

// Reuses the field-exclusion matcher on the constant list, so a name absent from that list counts
// as held.
bool InDeviceFile(std::string_view name) {
  meta::FieldOptions without;
  without.exclude = kTextsWithoutFileColumn;
  return !without.Excludes(name);
}

std::optional<web::Error> CheckFileTexts(const APEObject& in) {
  std::optional<web::Error> refused;
  meta::ForEachEntry<APEObject>([&](const auto& f) {
    using Entry = std::decay_t<decltype(f)>;
    if constexpr (meta::IsField<Entry>::value &&
                  std::is_same_v<typename Entry::value_type, std::string>) {
      // The walk visits the remaining entries even after a refusal; this test keeps the first
      // error from being overwritten.
      if (refused || !InDeviceFile(f.json_key())) return;
      const std::string& text = f.Get(in);
      // ASCII always fits: only other texts go through the conversion.
      if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; })) return;
      if (auto bytes = gbk::Encode(text); !bytes) {
        refused = web::ErrBadRequest.Msg(std::string(f.json_key()) + " " + bytes.error().text());
      }
    }
  });
  return refused;
}

}  // namespace morvane::device
