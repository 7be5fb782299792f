// The layer's error kinds that stores and cores branch on.
//
// A query for one row that finds none fails with the not-found error; an insert or update
// that collides with a primary key or unique index fails with the duplicate-key error
// (SQLite's primary-key / unique constraint codes, PostgreSQL's SQLSTATE 23505). Both are
// plain `Error` values with ErrorCode::kNotFound / kDuplicate; every other database failure
// is kGeneric with the database's message. Error texts never hold bound values.
#pragma once

#include "pkg/errors/error.h"

namespace morvane::orm {

inline constexpr char kRecordNotFoundText[] = "record not found";

// The not-found error of a single-row read.
inline Error ErrRecordNotFound() { return Error(kRecordNotFoundText, ErrorCode::kNotFound); }

inline bool IsErrRecordNotFound(const Error& err) { return err.Is(ErrorCode::kNotFound); }

inline bool IsErrDuplicatedKey(const Error& err) { return err.Is(ErrorCode::kDuplicate); }

// The duplicate-key error of a row that a write left out because its key was taken.
inline Error ErrDuplicatedKey() {
  return Error("duplicated key not allowed", ErrorCode::kDuplicate);
}

}  // namespace morvane::orm
