// One file built into the program at build time (cmake/embed_files.cmake): its name and its
// bytes, which are constant data of the program and live as long as it runs.
#pragma once

#include <string_view>

namespace morvane::embed {

struct EmbeddedFile {
  std::string_view name;
  std::string_view content;
};

}  // namespace morvane::embed
