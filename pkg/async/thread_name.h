// Names the calling thread, so that top -H, perf and /proc show which task a thread runs.
//
// Linux keeps at most 15 characters; a longer name is cut. Thread-safe: each thread names
// only itself.
#pragma once

#include <pthread.h>

#include <string>
#include <string_view>

namespace morvane::async {

inline void NameThisThread(std::string_view name) {
  const std::string text(name.substr(0, 15));
  pthread_setname_np(pthread_self(), text.c_str());
}

}  // namespace morvane::async
