#include "internal/core/version/version.h"

namespace morvane::version {

std::string VersionToStr(std::string_view version) {
  std::string out;
  while (true) {
    const size_t dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    part = part.substr(0, part.find('-'));
    if (part.size() < 3) out.append(3 - part.size(), '0');
    out += part;
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return out;
}

bool Core::IsAutoMigrate(std::string_view current, std::string_view /*remark*/) {
  const Result<Version> stored = storer_->First();
  bool migrate = true;
  if (stored) {
    const std::string want = VersionToStr(current);
    const std::string have = VersionToStr(stored->VersionText);
    migrate = want.size() != have.size() || want > have;
  }
  is_migrate_.store(migrate, std::memory_order_release);
  return migrate;
}

Status Core::RecordVersion(std::string_view version, std::string_view remark) {
  Version row;
  row.VersionText = std::string(version);
  row.Remark = std::string(remark);
  return storer_->Add(row);
}

}  // namespace morvane::version
