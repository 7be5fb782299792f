/*
 * Puts a whole file in place by writing a sibling file first and renaming it to the final name.
 */
#include "systemctl/core/service_file.h"

#include <fstream>
#include <system_error>

namespace morvane::svc {

Status WriteServiceFile(const std::filesystem::path& path, std::string_view text,
                        std::filesystem::perms perms) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return Errorf("Init already exists: {}", path.string());
  // The sibling shares the target's folder, so the rename stays within one folder.
  const auto partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk shows up in the stream state tested next.
    out.close();
    if (!out) {
      std::filesystem::remove(partial, ec);
      return Errorf("write {}: cannot write the file", partial);
    }
  }
  std::filesystem::permissions(partial, perms, ec);
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return Errorf("write {}: {}", path.string(), ec.message());
  }
  return {};
}

}  // namespace morvane::svc
