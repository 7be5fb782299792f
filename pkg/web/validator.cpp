/*
 * Collects one message per field and turns them into a single bad-request error, with each text
 * added as a detail.
 */
#include "pkg/web/validator.h"

namespace morvane::web {

void Validator::Check(bool condition, std::string_view field, std::string_view message) {
  if (!condition) AddError(field, message);
}

void Validator::AddError(std::string_view field, std::string_view message) {
  // Leaving early keeps the first message, so checks should run from the most basic to the most
  // specific.
  if (errors_.find(field) != errors_.end()) return;
  errors_.emplace(std::string(field), std::string(message));
}

std::vector<std::string> Validator::List() const {
  std::vector<std::string> out;
  out.reserve(errors_.size());
  for (const auto& [field, message] : errors_) out.push_back(field + " " + message);
  return out;
}

std::optional<Error> Validator::Result() const {
  if (Valid()) return std::nullopt;
  Error out = ErrBadRequest;
  for (const auto& text : List()) out = out.With({text});
  return out;
}

}  // namespace morvane::web
