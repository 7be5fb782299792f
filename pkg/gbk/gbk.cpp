#include "pkg/gbk/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace morvane::gbk {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// An iconv descriptor closed when it goes out of scope.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of `in` as it can, appending to `out`; advances `in`. Returns 0 when all
  // of it was converted, else the errno that stopped it (EILSEQ, EINVAL).
  int Convert(std::string_view& in, std::string& out) {
    char buffer[4096];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      size_t src_left = in.size();
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      const size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      const int err = rc == static_cast<size_t>(-1) ? errno : 0;
      out.append(buffer, static_cast<size_t>(dst - buffer));
      in.remove_prefix(in.size() - src_left);
      if (err != 0 && err != E2BIG) return err;
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  return 1;
}

// The length of the sequence at the front of `rest` that iconv refused: its lead byte and
// the continuation bytes that follow it, at most as many as the lead announces.
size_t RefusedLength(std::string_view rest) {
  const size_t want = SequenceLength(static_cast<unsigned char>(rest[0]));
  size_t n = 1;
  while (n < want && n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

Result<Lossy> EncodeReplacing(std::string_view utf8) {
  Converter conv("GBK", "UTF-8");
  if (!conv.ok()) return Errorf("iconv: GBK is not available: {}", std::strerror(errno));
  Lossy out;
  out.bytes.reserve(utf8.size());
  std::string_view rest = utf8;
  while (conv.Convert(rest, out.bytes) != 0) {
    out.bytes.push_back('?');
    ++out.replaced;
    rest.remove_prefix(RefusedLength(rest));
  }
  return out;
}

Result<std::string> Encode(std::string_view utf8) {
  Converter conv("GBK", "UTF-8");
  if (!conv.ok()) return Errorf("iconv: GBK is not available: {}", std::strerror(errno));
  std::string out;
  out.reserve(utf8.size());
  std::string_view rest = utf8;
  if (conv.Convert(rest, out) == 0) return out;
  const std::string_view bad =
      rest.substr(0, std::min(rest.size(), SequenceLength(static_cast<unsigned char>(rest[0]))));
  return Errorf("字符 \"{}\" 无法以 GBK 编码", bad);
}

std::string Decode(std::string_view gbk) {
  Converter conv("UTF-8", "GBK");
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  if (!conv.ok()) return out;
  std::string_view rest = gbk;
  while (conv.Convert(rest, out) != 0) {
    out.append(kReplacement);
    rest.remove_prefix(1);
  }
  return out;
}

}  // namespace morvane::gbk
