// A collector of field errors for request checks: the first message of each field wins.
//
// One Validator per request; not thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/web/error.h"

namespace morvane::web {

class Validator {
 public:
  // Records `message` for `field` when `condition` is false.
  void Check(bool condition, std::string_view field, std::string_view message);
  // Records `message` unless `field` already has one.
  void AddError(std::string_view field, std::string_view message);
  bool Valid() const { return errors_.empty(); }
  // "<field> <message>" for each recorded field, in no fixed order.
  std::vector<std::string> List() const;
  // Nothing when valid; else ErrBadRequest with the List texts as details.
  std::optional<Error> Result() const;

 private:
  std::map<std::string, std::string, std::less<>> errors_;
};

inline Validator NewValidator() { return Validator(); }

}  // namespace morvane::web
