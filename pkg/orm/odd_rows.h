// Stored rows that do not read as their record: rows written by another program or an
// older version (a number held as text, text that is not the record's JSON).
//
// A list never fails for such a row: a row whose JSON column reads only with the lenient
// readings of stored JSON (json_column.h) is read that way, and a row that does not read at
// all is left out of the list, or, when it is deleted, given with the columns that read
// (query.h). Each is logged once per table, row ID and way of handling in the process, at
// warn level, naming the row and why, so that an operator can mend it without a
// line on every request.
//
// Thread-safety: any thread may report at any time.
#pragma once

#include <string_view>

namespace morvane::orm {

// How an odd row was handled.
enum class OddRow {
  kReadLeniently,  // read, with numbers held as text or the cameras' quirks
  kLeftOut,        // not read: left out of the list it was in
  kDeletedInPart,  // deleted, and given with the columns that read
};

// Logs the row of `table` with the primary key `id`, unless it was reported handled the same
// way before. After
// kMaxOddRowsReported rows one line says that further rows go unreported.
void ReportOddRow(OddRow how, std::string_view table, std::string_view id, std::string_view reason);

inline constexpr size_t kMaxOddRowsReported = 10000;

}  // namespace morvane::orm
