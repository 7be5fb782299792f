// The array literal form of text[] columns: {a,b,"c d"}.
//
// PostgreSQL reads and writes text[] in this form; SQLite stores the same text, so both
// databases hold the same value. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace morvane::orm {

// {a,b}: an element is quoted when it is empty, is NULL in any letter case, or holds a brace,
// comma, quote, backslash or white space; inside quotes, quote and backslash get a backslash.
std::string EncodeTextArray(const std::vector<std::string>& items);

// Reads a one-dimensional literal back. An unquoted NULL element becomes an empty text.
// Fails on anything that is not such a literal (nested arrays included).
Result<std::vector<std::string>> DecodeTextArray(std::string_view literal);

}  // namespace morvane::orm
