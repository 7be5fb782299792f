#include "pkg/csv/csv.h"

namespace morvane::csv {
namespace {

bool NeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  const char first = field.front();
  return first == ' ' || first == '\t' || first == '\v' || first == '\f';
}

// Reads records one at a time, keeping the line number for error texts.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  // False at the end of the input; an error for a malformed record.
  Result<bool> Next(Record& record) {
    SkipEmptyLines();
    if (rest_.empty()) return false;
    record.clear();
    record_line_ = line_;
    const int start_line = line_;
    while (true) {
      std::string field;
      if (!rest_.empty() && rest_.front() == '"') {
        if (auto st = QuotedField(field, start_line); !st) return Unexpected(st.error());
      } else if (auto st = PlainField(field); !st) {
        return Unexpected(st.error());
      }
      record.push_back(std::move(field));
      if (rest_.empty()) return true;
      const char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == ',') continue;
      if (c == '\r' && !rest_.empty() && rest_.front() == '\n') rest_.remove_prefix(1);
      ++line_;
      return true;
    }
  }

  // The line on which the record last read began.
  int record_line() const { return record_line_; }

 private:
  void SkipEmptyLines() {
    while (true) {
      if (rest_.starts_with("\r\n")) {
        rest_.remove_prefix(2);
      } else if (rest_.starts_with("\n")) {
        rest_.remove_prefix(1);
      } else {
        return;
      }
      ++line_;
    }
  }

  // Up to the next comma or line end (not consumed).
  Status PlainField(std::string& field) {
    size_t end = 0;
    while (end < rest_.size() && rest_[end] != ',' && rest_[end] != '\n') {
      if (rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n') break;
      if (rest_[end] == '"') {
        return Unexpected(
            fmt::format("parse error on line {}: bare \" in non-quoted field", line_));
      }
      ++end;
    }
    field.assign(rest_.substr(0, end));
    rest_.remove_prefix(end);
    return {};
  }

  // From the opening quote to just after the closing one, which must be followed by a
  // comma, a line end or the end of the input.
  Status QuotedField(std::string& field, int start_line) {
    rest_.remove_prefix(1);
    while (true) {
      const size_t quote = rest_.find('"');
      if (quote == std::string_view::npos) {
        return Unexpected(fmt::format(
            "record on line {}: parse error on line {}: extraneous or missing \" in quoted-field",
            start_line, line_));
      }
      AppendQuotedText(field, rest_.substr(0, quote));
      rest_.remove_prefix(quote + 1);
      if (!rest_.empty() && rest_.front() == '"') {  // a doubled quote stands for one
        field.push_back('"');
        rest_.remove_prefix(1);
        continue;
      }
      if (rest_.empty() || rest_.front() == ',' || rest_.front() == '\n' ||
          rest_.starts_with("\r\n")) {
        return {};
      }
      return Unexpected(fmt::format(
          "record on line {}: parse error on line {}: extraneous or missing \" in quoted-field",
          start_line, line_));
    }
  }

  // Text inside quotes: CRLF reads as LF, and line breaks count towards the line number.
  void AppendQuotedText(std::string& field, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (text[i] == '\n') ++line_;
      field.push_back(text[i]);
    }
  }

  std::string_view rest_;
  int line_ = 1;
  int record_line_ = 1;
};

}  // namespace

Result<std::vector<Record>> ReadAll(std::string_view text) {
  Reader reader(text);
  std::vector<Record> records;
  Record record;
  while (true) {
    auto more = reader.Next(record);
    if (!more) return Unexpected(more.error());
    if (!*more) return records;
    if (!records.empty() && record.size() != records.front().size()) {
      return Errorf("record on line {}: wrong number of fields", reader.record_line());
    }
    records.push_back(std::move(record));
  }
}

void AppendRecord(std::string& out, const Record& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& field = fields[i];
    // A record of one empty field would be an empty line, which reading skips: quoted, the
    // record is kept.
    const bool lone_empty = fields.size() == 1 && field.empty();
    if (!NeedsQuotes(field) && !lone_empty) {
      out.append(field);
      continue;
    }
    out.push_back('"');
    for (char c : field) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('\n');
}

}  // namespace morvane::csv
