#include "internal/core/ioformat/ape_csv.h"

#include <algorithm>

namespace morvane::ioformat {
namespace {

bool IsMarked(std::string_view name) {
  return std::find(kTabMarkedFields.begin(), kTabMarkedFields.end(), name) !=
         kTabMarkedFields.end();
}

template <class Fn>
void ForEachMarked(APEObject& row, Fn&& fn) {
  meta::ForEachEntry<APEObject>([&](const auto& field) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(field)>::value_type, std::string>) {
      if (IsMarked(field.name)) fn(field.Get(row));
    }
  });
}

}  // namespace

void AddTabMarks(APEObject& row) {
  ForEachMarked(row, [](std::string& value) { value.push_back('\t'); });
}

void RemoveTabMarks(APEObject& row) {
  ForEachMarked(row, [](std::string& value) {
    const size_t keep = value.find_last_not_of('\t');
    value.resize(keep == std::string::npos ? 0 : keep + 1);
  });
}

device::APEObject ToDevice(const APEObject& row) {
  device::APEObject ape;
  CopySameNamedFields(row, ape);
  return ape;
}

APEObject FromDevice(const device::APEObject& ape) {
  APEObject row;
  CopySameNamedFields(ape, row);
  return row;
}

}  // namespace morvane::ioformat
