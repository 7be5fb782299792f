/*
 * Turns device rows into GBK comma-separated bytes and back. The field list of APEObject drives
 * both directions, so header texts, cell order and column lookup follow one declaration. Writing
 * encodes the header, then each row by itself, and appends the bytes. Reading decodes and splits
 * the whole input, maps the header to fields once, and converts each later record with that map.
 * The first failure ends either direction with an error and no partial result.
 */
#include "internal/core/ioformat/csv_codec.h"

#include <charconv>
#include <cmath>

#include "pkg/csv/csv.h"
#include "pkg/gbk/gbk.h"

namespace morvane::ioformat {
namespace {

constexpr size_t kColumns = meta::EntryCount<APEObject>();

csv::Record HeaderRecord() {
  csv::Record header;
  meta::ForEachEntry<APEObject>([&](const auto& f) { header.emplace_back(f.options.csv); });
  return header;
}

std::string FormatNumber(int64_t v) { return std::to_string(v); }

// The shortest plain decimal that reads back as the same double ("116.3", not "1.163e+02").
std::string FormatNumber(double v) {
  // Fixed notation can run long: 1e308 takes 309 digits and 5e-324 takes 326 characters.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

csv::Record ToRecord(const APEObject& row) {
  csv::Record cells;
  cells.reserve(kColumns);
  meta::ForEachEntry<APEObject>([&](const auto& f) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(f)>::value_type, std::string>) {
      cells.push_back(f.Get(row));
    } else {
      cells.push_back(FormatNumber(f.Get(row)));
    }
  });
  return cells;
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t begin = s.find_first_not_of(kSpace);
  // Without this return, substr would get npos as its start and throw on a cell of only white
  // space.
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

// A whole cell as a number: decimal integers, finite decimals (exponent allowed), surrounding
// white space and a leading "+" accepted.
template <class T>
bool ParseNumber(std::string_view cell, T& out) {
  std::string_view text = TrimSpace(cell);
  if (text.empty()) {
    out = 0;
    return true;
  }
  // std::from_chars takes no leading "+", so it is dropped here; a lone "+" is kept and fails to
  // parse.
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  std::from_chars_result r;
  if constexpr (std::is_same_v<T, double>) {
    r = std::from_chars(text.data(), end, out, std::chars_format::general);
    // std::from_chars reads "inf" and "nan" as doubles, so they have to be refused separately.
    if (r.ec == std::errc() && !std::isfinite(out)) return false;
  } else {
    r = std::from_chars(text.data(), end, out, 10);
  }
  // The whole text must be used up: in an integer field "80.5" stops at the "." and is refused.
  return r.ec == std::errc() && r.ptr == end;
}

// For each field in declared order, the index of its column in the header, or -1.
std::array<int, kColumns> ColumnIndexes(const csv::Record& header) {
  std::array<int, kColumns> at;
  at.fill(-1);
  size_t i = 0;
  meta::ForEachEntry<APEObject>([&](const auto& f) {
    for (size_t c = 0; c < header.size(); ++c) {
      if (header[c] == f.options.csv) {
        at[i] = static_cast<int>(c);
        // Of two columns with the same header, the first one counts.
        break;
      }
    }
    ++i;
  });
  return at;
}

// The record must be as long as the header, because the column index is not checked against this
// row's size.
Result<APEObject> FromRecord(const csv::Record& cells, const std::array<int, kColumns>& at,
                             size_t row_number) {
  APEObject row;
  std::string error;
  size_t i = 0;
  meta::ForEachEntry<APEObject>([&](const auto& f) {
    const int column = at[i++];
    // Returning only leaves this field; the walk goes on. Once an error is set the remaining
    // fields are skipped, so the first bad cell is the one reported.
    if (column < 0 || !error.empty()) return;
    const std::string& cell = cells[static_cast<size_t>(column)];
    auto& value = f.Get(row);
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
      value = cell;
    } else if (!ParseNumber(cell, value)) {
      error = fmt::format("row {} column \"{}\": \"{}\" is not a number", row_number, f.options.csv,
                          cell);
    }
  });
  if (!error.empty()) return Unexpected(std::move(error));
  return row;
}

}  // namespace

Result<EncodedCSV> EncodeCSV(const std::vector<APEObject>& records) {
  std::string text;
  csv::AppendRecord(text, HeaderRecord());
  auto header = gbk::Encode(text);
  if (!header) return Unexpected(header.error());
  EncodedCSV out;
  out.bytes = std::move(*header);
  std::string line;
  for (size_t i = 0; i < records.size(); ++i) {
    line.clear();
    csv::AppendRecord(line, ToRecord(records[i]));
    // Encoding row by row ties a replacement to its index; one pass over the whole text could not
    // tell which record lost a character.
    auto bytes = gbk::EncodeReplacing(line);
    if (!bytes) return Unexpected(bytes.error());
    if (bytes->replaced > 0) out.lossy.push_back(i);
    out.bytes.append(bytes->bytes);
  }
  return out;
}

Result<std::vector<APEObject>> DecodeCSV(std::string_view gbk_bytes) {
  auto records = csv::ReadAll(gbk::Decode(gbk_bytes));
  if (!records) return Unexpected(records.error());
  // Must come before front() and size() - 1, which both need at least one record. A header alone
  // passes and gives an empty list.
  if (records->empty()) return Errorf("empty csv file given");
  const auto at = ColumnIndexes(records->front());
  std::vector<APEObject> rows;
  rows.reserve(std::max<size_t>(10, records->size() - 1));
  for (size_t r = 1; r < records->size(); ++r) {
    auto row = FromRecord((*records)[r], at, r);
    if (!row) return Unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace morvane::ioformat
