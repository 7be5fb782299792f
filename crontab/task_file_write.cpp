// Encoding the task file as TOML and replacing the file on disk; where the file lives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "crontab/task_file.h"

namespace morvane::crontab {
namespace {

// A TOML basic string: quotes, backslashes and control characters escaped, UTF-8 as is.
void AppendString(std::string& out, std::string_view s) {
  // The escapes here must be ones the TOML reader undoes, or a written file would not read back
  // the same.
  out.push_back('"');
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          fmt::format_to(std::back_inserter(out), "\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void AppendKey(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" = ");
  AppendString(out, value);
  out.push_back('\n');
}

// Takes the count, the entry number and the nanoseconds alike, all widened to 64 bits and written
// without quotes.
void AppendKey(std::string& out, std::string_view key, int64_t value) {
  fmt::format_to(std::back_inserter(out), "{} = {}\n", key, value);
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

// Order is part of the format: in TOML a key belongs to the last header above it, so Version comes
// before the first [[Tasks]], and a task's own keys before its [Tasks.Func]. The two sub-tables
// attach to the most recent [[Tasks]] entry. Empty strings are written too, and the entry number
// is written although DecodeModel resets it.
std::string EncodeModel(const Model& model) {
  std::string out;
  AppendKey(out, "Version", model.version);
  for (const auto& task : model.tasks) {
    out += "\n[[Tasks]]\n";
    AppendKey(out, "Key", task.key);
    AppendKey(out, "Title", task.title);
    AppendKey(out, "Description", task.description);
    AppendKey(out, "Cron", task.cron);
    out += "\n[Tasks.Func]\n";
    AppendKey(out, "Name", task.func.name);
    AppendKey(out, "Expired", task.func.expired.count());
    out += "\n[Tasks.Record]\n";
    AppendKey(out, "LastTimeAt", task.record.last_time_at);
    AppendKey(out, "NextTimeAt", task.record.next_time_at);
    AppendKey(out, "Count", task.record.count);
    AppendKey(out, "Result", task.record.result);
    AppendKey(out, "ID", task.record.id);
  }
  return out;
}

Status WriteModel(const std::filesystem::path& file, const Model& model) {
  const std::string text = EncodeModel(model);
  mode_t mode = 0644;
  // Must run before the rename, while the old file and its mode are still there. If stat fails,
  // the default for a new file stands.
  if (struct stat st{}; ::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // The temporary file must be in the target's folder because rename cannot cross file systems. A
  // bare name like "crontab.toml" has no parent path, hence the ".".
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Errorf("open {}: {}", file.string(), ErrnoText());

  // The reason is saved first, since close and unlink may overwrite errno. Use this only while
  // `fd` is open; the later failures clean up by hand so that it is not closed twice.
  auto fail = [&](std::string_view op) {
    const std::string reason = ErrnoText();
    ::close(fd);
    ::unlink(temp.c_str());
    return Errorf("{} {}: {}", op, file.string(), reason);
  };
  // write may take only part of the text, so the loop continues from where it stopped. A call
  // interrupted by a signal is repeated.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write");
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file with mode 0600, so the mode must be set explicitly; fchmod is not
  // narrowed by the umask. The fsync comes before the rename so that the new name does not point
  // at data still missing from the disk after a crash.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail("write");
  if (::close(fd) != 0) {
    const std::string reason = ErrnoText();
    ::unlink(temp.c_str());
    return Errorf("write {}: {}", file.string(), reason);
  }
  // The step that makes the change visible: readers opening the path get either the old file or
  // the complete new one. Until it succeeds, the old file is untouched.
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const std::string reason = ErrnoText();
    ::unlink(temp.c_str());
    return Errorf("rename {}: {}", file.string(), reason);
  }
  return {};
}

// Normalizing turns "./crontab.toml" into "crontab.toml". TaskFile relies on the configs path
// being last.
std::vector<std::filesystem::path> TaskFileLocations(const std::filesystem::path& folder) {
  return {(folder / "crontab.toml").lexically_normal(),
          (folder / "configs" / "crontab.toml").lexically_normal()};
}

std::filesystem::path TaskFile(const std::filesystem::path& folder) {
  return TaskFileLocations(folder).back();
}

}  // namespace morvane::crontab
