// Decoding the task file: TOML through toml++, then field by field with keys matched without
// regard to case.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "crontab/task_file.h"
#include "pkg/strutil/strutil.h"
#include "pkg/timeutil/duration.h"

namespace morvane::crontab {
namespace {

// Looks for the exact spelling first and only then scans the table for a case-insensitive match,
// so a file holding both `cron` and `Cron` yields `Cron` when that is the name asked for. The
// pointer is into the table and is valid only as long as the table is. A null return means the key
// is absent, which the readers below treat as "keep the default", not as an error.
const toml::node* Field(const toml::table& table, std::string_view name) {
  if (const auto* exact = table.get(name)) return exact;
  for (const auto& [key, node] : table) {
    if (strutil::EqualFold(key.str(), name)) return &node;
  }
  return nullptr;
}

std::string_view TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::array:
      return "array";
    case toml::node_type::table:
      return "table";
    default:
      return "date or time";
  }
}

// `path` is the full dotted place of the value, so a message reads like "toml:
// Tasks[1].Record.Count: expected an integer, got string". The result converts to any Result or
// Status, which lets the readers return it directly.
tl::unexpected<Error> WrongType(const std::string& path, std::string_view want,
                                const toml::node& node) {
  return Errorf("toml: {}: expected {}, got {}", path, want, TypeName(node));
}

// Reads one field into `out` when the table has it; leaves `out` alone otherwise.
Status ReadString(const toml::table& table, std::string_view name, const std::string& path,
                  std::string& out) {
  const auto* node = Field(table, name);
  if (node == nullptr) return {};
  const auto* value = node->as_string();
  if (value == nullptr) return WrongType(path + std::string(name), "a string", *node);
  out = value->get();
  return {};
}

// Same contract as ReadString: an absent key succeeds and changes nothing. It is a template
// because Record holds its count and its entry number in integers of different types. A float or a
// quoted number is refused, not converted.
template <class Int>
Status ReadInteger(const toml::table& table, std::string_view name, const std::string& path,
                   Int& out) {
  const auto* node = Field(table, name);
  if (node == nullptr) return {};
  const auto* value = node->as_integer();
  if (value == nullptr) return WrongType(path + std::string(name), "an integer", *node);
  out = static_cast<Int>(value->get());
  return {};
}

// An integer is taken as nanoseconds in both forms, with no range check, so zero and negative
// values pass. `form` only decides whether a string is tried as a duration text. With
// kIntegerOnly, "720h" gives a wrong-type error that says got string.
Status ReadExpired(const toml::table& table, const std::string& path, ExpiredForm form,
                   std::chrono::nanoseconds& out) {
  const auto* node = Field(table, "Expired");
  if (node == nullptr) return {};
  if (const auto* ns = node->as_integer()) {
    out = std::chrono::nanoseconds(ns->get());
    return {};
  }
  const auto* text = node->as_string();
  if (text == nullptr || form == ExpiredForm::kIntegerOnly) {
    return WrongType(path + "Expired",
                     form == ExpiredForm::kIntegerOnly ? "an integer of nanoseconds"
                                                       : "an integer or a duration text",
                     *node);
  }
  auto parsed = timeutil::ParseDuration(text->get());
  if (!parsed) return Errorf("toml: {}Expired: {}", path, parsed.error().text());
  out = *parsed;
  return {};
}

// Three outcomes: an error when the key holds something other than a table, a null pointer when
// the key is absent, and otherwise a pointer into `table`. Callers must therefore check the Result
// first and the pointer inside it second.
Result<const toml::table*> SubTable(const toml::table& table, std::string_view name,
                                    const std::string& path) {
  const auto* node = Field(table, name);
  if (node == nullptr) return nullptr;
  if (!node->is_table()) return WrongType(path + std::string(name), "a table", *node);
  return node->as_table();
}

// `path` ends in a dot, such as "Tasks[0].", so that field names can be appended to it. No field
// is required: a missing one keeps the default of Task, and a task without Func comes back with an
// empty function name and a zero age.
Result<Task> ReadTask(const toml::table& table, const std::string& path, ExpiredForm form) {
  Task task;
  // The braces run all four reads, in order, before the loop starts. The loop then returns the
  // first failure in that order, so with both Title and Cron wrong the error names Title.
  for (auto status :
       {ReadString(table, "Key", path, task.key), ReadString(table, "Title", path, task.title),
        ReadString(table, "Description", path, task.description),
        ReadString(table, "Cron", path, task.cron)}) {
    if (!status) return Unexpected(status.error());
  }
  auto func = SubTable(table, "Func", path);
  if (!func) return Unexpected(func.error());
  if (*func != nullptr) {
    const std::string at = path + "Func.";
    if (auto s = ReadString(**func, "Name", at, task.func.name); !s) return Unexpected(s.error());
    if (auto s = ReadExpired(**func, at, form, task.func.expired); !s) {
      return Unexpected(s.error());
    }
  }
  auto record = SubTable(table, "Record", path);
  if (!record) return Unexpected(record.error());
  if (*record != nullptr) {
    const std::string at = path + "Record.";
    Record& r = task.record;
    for (auto status :
         {ReadString(**record, "LastTimeAt", at, r.last_time_at),
          ReadString(**record, "NextTimeAt", at, r.next_time_at),
          ReadInteger(**record, "Count", at, r.count), ReadString(**record, "Result", at, r.result),
          ReadInteger(**record, "ID", at, r.id)}) {
      if (!status) return Unexpected(status.error());
    }
  }
  task.record.id = -1;  // entries belong to the scheduler that is running, not to the file
  return task;
}

}  // namespace

// All or nothing: the first wrong value ends decoding with an error, and the tasks read before it
// are dropped. Text without a Tasks key, empty text included, gives a model without tasks and no
// error.
Result<Model> DecodeModel(std::string_view text, std::string_view source, ExpiredForm form) {
  toml::table root;
  try {
    // toml++ reports syntax errors by throwing. They are turned into an Error here, so callers see
    // only the Result.
    root = toml::parse(text, source);
  } catch (const toml::parse_error& err) {
    return Errorf("toml: {} line {} column {}: {}", source, err.source().begin.line,
                  err.source().begin.column, err.description());
  }
  Model model;
  if (auto s = ReadString(root, "Version", "", model.version); !s) return Unexpected(s.error());
  const auto* tasks = Field(root, "Tasks");
  if (tasks == nullptr) return model;
  const auto* list = tasks->as_array();
  if (list == nullptr) return WrongType("Tasks", "an array of tables", *tasks);
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string path = fmt::format("Tasks[{}].", i);
    const auto* table = (*list)[i].as_table();
    if (table == nullptr) return WrongType(fmt::format("Tasks[{}]", i), "a table", (*list)[i]);
    auto task = ReadTask(*table, path, form);
    if (!task) return Unexpected(task.error());
    model.tasks.push_back(std::move(*task));
  }
  return model;
}

// The text is read in full and then decoded, with the path as the source name, so syntax errors
// show which file they came from.
Result<Model> ReadModel(const std::filesystem::path& file, ExpiredForm form) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Errorf("open {}: {}", file.string(), std::strerror(errno));
  std::error_code ec;
  // On Linux, opening a directory for reading can succeed, so the check on the stream above does
  // not catch it. The overload taking `ec` does not throw; if the query fails, reading simply goes
  // on.
  if (std::filesystem::is_directory(file, ec))
    return Errorf("read {}: is a directory", file.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return Errorf("read {}: input/output error", file.string());
  return DecodeModel(buffer.str(), file.string(), form);
}

}  // namespace morvane::crontab
