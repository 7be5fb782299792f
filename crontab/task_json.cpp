/*
 * Builds the console's task list as indented JSON by appending to a single string. TaskListJSON
 * writes the outer object and the array itself and hands each task to AppendTask, which uses one
 * Members writer for the task and a nested one for its record. Both writers append to the same
 * string, so calls must follow the order of the output, and the inner object must be ended before
 * the outer one continues.
 */
#include "crontab/task_json.h"

#include <fmt/format.h>

#include <iterator>

#include "pkg/json/escape.h"

namespace morvane::crontab {
namespace {

// Writes members of one object, each on its own line at the given depth.
class Members {
 public:
  // `depth` is the level of the members, not of the braces. The caller has already written the
  // opening brace, and the writer keeps only a reference to `out`, which must outlive it.
  Members(std::string& out, int depth) : out_(out), depth_(depth) {}

  void Text(std::string_view key, std::string_view value) {
    Key(key);
    json::AppendString(out_, value);
  }
  void Integer(std::string_view key, int64_t value) {
    Key(key);
    fmt::format_to(std::back_inserter(out_), "{}", value);
  }
  // Starts a nested object; close it with End() of the returned writer.
  Members Object(std::string_view key) {
    // The key counts as a member of this object, while the returned writer starts its own count,
    // so the first nested member gets no comma.
    Key(key);
    out_.push_back('{');
    return Members(out_, depth_ + 1);
  }
  // Puts the closing brace one level left of the members. It is not called by a destructor, so
  // each object needs exactly one explicit call.
  void End() {
    Newline(depth_ - 1);
    out_.push_back('}');
  }

 private:
  void Key(std::string_view key) {
    // The comma goes before each member except the first, so none trails after the last.
    if (count_++ > 0) out_.push_back(',');
    Newline(depth_);
    json::AppendString(out_, key);
    out_.append(": ");
  }
  void Newline(int depth) {
    out_.push_back('\n');
    out_.append(static_cast<size_t>(depth) * 4, ' ');
  }

  std::string& out_;
  const int depth_;
  int count_ = 0;
};

// Writes no line break or indent before the opening brace; the caller does that. With depth 2, the
// task's members get 12 blanks, the record's members 16, and the closing brace 8.
void AppendTask(std::string& out, const Task& task, int depth) {
  out.push_back('{');
  Members m(out, depth + 1);
  m.Text("key", task.key);
  m.Text("title", task.title);
  m.Text("description", task.description);
  m.Text("cron", task.cron);
  Members r = m.Object("Record");
  r.Text("last_time_at", task.record.last_time_at);
  r.Text("next_time_at", task.record.next_time_at);
  r.Integer("count", task.record.count);
  r.Text("result", task.record.result);
  r.Integer("id", task.record.id);
  r.End();
  m.End();
}

}  // namespace

std::string TaskListJSON(const std::vector<Task>& tasks) {
  std::string out = "{\n    \"items\": [";
  for (size_t i = 0; i < tasks.size(); ++i) {
    out.append(i == 0 ? "\n        " : ",\n        ");
    AppendTask(out, tasks[i], 2);
  }
  // With no tasks the brackets stay together as "items": [], without a line break between them.
  if (!tasks.empty()) out.append("\n    ");
  out.append("]\n}");
  return out;
}

}  // namespace morvane::crontab
