// Reading and writing comma-separated values with the usual quoting.
//
// Writing quotes a field when it holds a comma, a double quote, a line break, or begins with
// white space, and the only field of a record when it is empty (else the record would be an
// empty line); quotes inside are doubled; each record ends with a line feed. Reading accepts
// that form and CRLF line ends, skips empty lines, and refuses a stray quote in an unquoted
// field, a quoted field that does not end properly, and a record whose number of fields
// differs from the first record's.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace morvane::csv {

using Record = std::vector<std::string>;

// Every record of `text`. The failure names the line and what is wrong with it.
Result<std::vector<Record>> ReadAll(std::string_view text);

// Appends one record, ended by "\n", to `out`.
void AppendRecord(std::string& out, const Record& fields);

}  // namespace morvane::csv
