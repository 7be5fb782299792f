#include "internal/core/ioformat/ape_csv.h"

#include <algorithm>

namespace morvane::ioformat {
namespace {

bool IsMarked(std::string_view name) {
  return std::find(kTabMarkedFields.begin(), kTabMarkedFields.end(), name) !=
         kTabMarkedFields.end();
}

template <class Fn>
void ForEachText(APEObject& row, Fn&& fn) {
  meta::ForEachEntry<APEObject>([&](const auto& field) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(field)>::value_type, std::string>) {
      fn(field.name, field.Get(row));
    }
  });
}

template <class Fn>
void ForEachMarked(APEObject& row, Fn&& fn) {
  ForEachText(row, [&](std::string_view name, std::string& value) {
    if (IsMarked(name)) fn(value);
  });
}

// A spreadsheet runs a cell that begins with one of these as a formula; it skips a leading
// TAB or carriage return before looking.
constexpr std::string_view kFormulaStarts = "=+-@\t\r";

// Whether `value` is apostrophes (at least `apostrophes` of them) and then a formula start.
bool GuardedShape(std::string_view value, size_t apostrophes) {
  const size_t first = value.find_first_not_of('\'');
  const size_t count = first == std::string_view::npos ? value.size() : first;
  return count >= apostrophes && first != std::string_view::npos &&
         kFormulaStarts.find(value[first]) != std::string_view::npos;
}

// Puts an apostrophe in front of every text that a spreadsheet would run as a formula.
void GuardFormulas(APEObject& row) {
  ForEachText(row, [](std::string_view, std::string& value) {
    if (GuardedShape(value, 0)) value.insert(value.begin(), '\'');
  });
}

// Takes that apostrophe off again.
void UnguardFormulas(APEObject& row) {
  ForEachText(row, [](std::string_view, std::string& value) {
    if (GuardedShape(value, 1)) value.erase(value.begin());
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

void MarkForExport(APEObject& row) {
  GuardFormulas(row);
  AddTabMarks(row);
}

void UnmarkImported(APEObject& row) {
  UnguardFormulas(row);
  RemoveTabMarks(row);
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
