// The device list file's record: the 19 columns of one collection device, each named in the
// header row by its text, and the copying between it and the registry's device object.
//
// The first three header texts carry an asterisk: device ID, account and password are what a
// device needs. The export marks its values in two ways, and the import takes both marks off
// again, so that an exported file imports back to the same values:
// - eight text columns are written with one TAB appended, so that spreadsheet programs keep
//   long digit strings such as device IDs as text; reading removes trailing TABs from the
//   same columns;
// - a text that a spreadsheet would run as a formula (one beginning with "=", "+", "-", "@",
//   a TAB or a carriage return) is written with an apostrophe in front, which spreadsheets
//   show as text and do not run; reading takes that apostrophe off. A text that begins with
//   apostrophes before such a character gets one more, so that reading gives it back whole.
// Plain value types and pure functions; thread-compatible.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/core/device/ape.h"
#include "pkg/meta/record.h"

namespace morvane::ioformat {

// One row of the device list file, in column order.
struct APEObject {
#define MORVANE_IOFORMAT_APE_FIELDS(F, E)                 \
  F(std::string, ApeID, .Csv("*设备"))                    \
  F(std::string, UserId, .Csv("*用户帐号"))               \
  F(std::string, Password, .Csv("*口令"))                 \
  F(std::string, Name, .Csv("名称"))                      \
  F(std::string, Model, .Csv("型号"))                     \
  F(std::string, IPAddr, .Csv("ipv4 地址"))               \
  F(std::string, IPV6Addr, .Csv("ipv6 地址"))             \
  F(int64_t, Port, .Csv("端口号"))                        \
  F(double, Longitude, .Csv("经度"))                      \
  F(double, Latitude, .Csv("纬度"))                       \
  F(std::string, PlaceCode, .Csv("安装地点行政区划代码")) \
  F(std::string, Place, .Csv("位置名"))                   \
  F(std::string, OrgCode, .Csv("管辖单位代码"))           \
  F(int64_t, CapDirection, .Csv("车辆抓拍方向"))          \
  F(std::string, MonitorDirection, .Csv("监视方向"))      \
  F(std::string, MonitorAreaDesc, .Csv("监视区域说明"))   \
  F(std::string, OwnerApsID, .Csv("所属采集系统"))        \
  F(std::string, FunctionType, .Csv("功能类型"))          \
  F(std::string, PositionType, .Csv("摄像机位置类型"))
  MORVANE_FIELDS(APEObject, MORVANE_IOFORMAT_APE_FIELDS)
#undef MORVANE_IOFORMAT_APE_FIELDS
};
static_assert(meta::EntryCount<APEObject>() == 19);

// The columns whose values the export ends with one TAB.
inline constexpr std::array<std::string_view, 8> kTabMarkedFields = {
    "ApeID",  "Name",     "MonitorDirection", "OwnerApsID",
    "UserId", "Password", "FunctionType",     "PositionType"};

// Appends one TAB to each marked column.
void AddTabMarks(APEObject& row);
// Removes every trailing TAB from each marked column.
void RemoveTabMarks(APEObject& row);

// Both marks of an export (the apostrophe before a formula-like text, then the TABs), and
// their removal on import. The apostrophe goes on before the TAB and comes off first, so that
// the TAB mark never decides it.
void MarkForExport(APEObject& row);
void UnmarkImported(APEObject& row);

// Copies each field of `from` into the field of `to` with the same name and type; the other
// fields of `to` stay as they are.
template <meta::Described From, meta::Described To>
void CopySameNamedFields(const From& from, To& to) {
  meta::ForEachEntry<From>([&](const auto& src) {
    using Src = std::decay_t<decltype(src)>;
    if constexpr (meta::IsField<Src>::value) {
      meta::ForEachEntry<To>([&](const auto& dst) {
        using Dst = std::decay_t<decltype(dst)>;
        if constexpr (meta::IsField<Dst>::value &&
                      std::is_same_v<typename Src::value_type, typename Dst::value_type>) {
          if (src.name == dst.name) dst.Get(to) = src.Get(from);
        }
      });
    }
  });
}

// The device object of a row: the 19 values, every other field empty or 0.
device::APEObject ToDevice(const APEObject& row);
// The row of a device object: its 19 values as they are.
APEObject FromDevice(const device::APEObject& ape);

}  // namespace morvane::ioformat
