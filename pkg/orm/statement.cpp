/*
 * Builds SQL text and its bound values side by side, so that placeholder :pN always belongs to the
 * Nth value.
 */
#include "pkg/orm/statement.h"

namespace morvane::orm {

std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

SqlBuilder& SqlBuilder::Param(ColumnValue value) {
  params_.push_back(std::move(value));
  // The number is the count after the push, so it starts at 1 and runs on across calls.
  sql_ += ":p" + std::to_string(params_.size());
  return *this;
}

Status SqlBuilder::AppendWithArgs(std::string_view text, std::vector<ColumnValue> values) {
  // Two passes over the text: count the marks outside quotes, then write.
  auto walk = [&](auto&& on_mark, auto&& on_char) {
    // A doubled quote closes and at once reopens the literal, so the mark in 'it''s ?' stays text.
    char quote = 0;  // the quote character of the literal or identifier we are in
    for (char c : text) {
      if (quote != 0) {
        if (c == quote) quote = 0;
        on_char(c);
      } else if (c == '\'' || c == '"') {
        quote = c;
        on_char(c);
      } else if (c == '?') {
        on_mark();
      } else {
        on_char(c);
      }
    }
  };
  size_t marks = 0;
  walk([&] { ++marks; }, [](char) {});
  // Checked before the writing pass, so a mismatch leaves the builder unchanged.
  if (marks != values.size()) {
    return Errorf("condition \"{}\" has {} placeholders for {} values", text, marks, values.size());
  }
  size_t next = 0;
  walk([&] { Param(std::move(values[next++])); }, [&](char c) { sql_.push_back(c); });
  return {};
}

// Moves text and values out, hence callable on an rvalue only.
Statement SqlBuilder::Build(std::source_location where, bool expect_row) && {
  return Statement{std::move(sql_), std::move(params_), where, expect_row};
}

}  // namespace morvane::orm
