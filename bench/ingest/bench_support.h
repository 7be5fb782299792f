// What the load benchmarks share: their flags, the picture and the face they upload, the CPU
// time of the bench process, and a new PostgreSQL database.
#pragma once

#include <fmt/format.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ingest/bare_store.h"
#include "bench/ingest/server_process.h"

namespace bench {

// The first match wins, and the "=" in the prefix keeps --server from matching --server-env=X. An
// empty value, as in --db=, comes back as "" and not as the fallback.
inline std::string Flag(int argc, char** argv, const char* name, const char* fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

// Empty parts are dropped, so "16,,64," gives {"16", "64"} and an empty text gives an empty list.
inline std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// A real JPEG of about `target` bytes: a smooth picture with grain, its quality searched.
inline std::string MakeJpeg(size_t target) {
  const int w = 1280, h = 720;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  // The fixed seed gives the same grain, and so the same upload, on each run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // The ramp ends at 1279 * 255 / 1280 = 254, so grain can reach 266; without the clamp the
      // cast would wrap it to 10.
      p[0] = static_cast<unsigned char>(std::clamp(x * 255 / w + grain(rng), 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp(y * 255 / h + grain(rng), 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp(128 + grain(rng), 0, 255));
    }
  }
  tjhandle tj = tjInitCompress();
  std::string best;
  // Goes from high quality to low and stops at the first size that fits. If even quality 10 is too
  // large, that last result is returned, above `target`.
  for (int quality = 95; quality >= 10; quality -= 5) {
    // With a null buffer TurboJPEG allocates the output itself, hence a tjFree on each pass after
    // the copy into `best`.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
    best.assign(reinterpret_cast<char*>(out), size);
    tjFree(out);
    if (best.size() <= target) break;
  }
  tjDestroy(tj);
  return best;
}

// The face object without its image data; `data` goes where the image's Data is.
inline std::string FaceJson(const std::string& id, const std::string& device,
                            const std::string& data) {
  // Values go in without JSON escaping, so they must hold no quotes or backslashes. HttpLevel
  // passes Base64 through FaceBody, LimitLevel an image path.
  return fmt::format(
      R"({{"FaceID":"{0}","DeviceID":"{1}","InfoKind":1,"SourceID":"{0}","LeftTopX":10,)"
      R"("LeftTopY":10,"RightBtmX":90,"RightBtmY":120,"SubImageList":{{"SubImageInfoObject":[)"
      R"({{"ImageID":"{0}","EventSort":1,"DeviceID":"{1}","Type":"14","FileFormat":"Jpeg",)"
      R"("ShotTime":"20261216083000","Width":1280,"Height":720,"Data":"{2}"}}]}}}})",
      id, device, data);
}

inline std::string FaceBody(const std::string& id, const std::string& device,
                            const std::string& data) {
  return R"({"FaceListObject":{"FaceObject":[)" + FaceJson(id, device, data) + "]}}";
}

// Covers all threads of the process since its start, so callers subtract two readings.
inline double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline bool CreatePostgresDatabase(const std::string& name) {
  // Connects to the existing "postgres" database, as the new one can't be connected to yet. `name`
  // is unquoted SQL: PostgreSQL folds it to lower case, so a capital letter would make
  // PostgresUrl(name) miss it.
  BarePostgres admin(PostgresUrl("postgres"), false);
  return admin.ok() && admin.Exec(("CREATE DATABASE " + name).c_str());
}

}  // namespace bench
