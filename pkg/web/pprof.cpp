#include "pkg/web/pprof.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <gperftools/profiler.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include "pkg/expvar/expvar.h"
#include "pkg/json/escape.h"
#include "pkg/web/context.h"

namespace morvane::web {
namespace {

constexpr std::string_view kTextType = "text/plain; charset=utf-8";
std::atomic<bool> profiling{false};
std::atomic<bool> heap_profiling{false};

// The heap profiler of tcmalloc, found at run time: present only when the program allocates
// with tcmalloc (the server does; tests and sanitizer builds do not).
struct HeapProfiler {
  void (*start)(const char* prefix) = nullptr;
  void (*stop)() = nullptr;
  char* (*profile)() = nullptr;  // malloc'd text

  static const HeapProfiler& Get() {
    static const HeapProfiler found = [] {
      HeapProfiler h;
      h.start = reinterpret_cast<void (*)(const char*)>(::dlsym(RTLD_DEFAULT, "HeapProfilerStart"));
      h.stop = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "HeapProfilerStop"));
      h.profile = reinterpret_cast<char* (*)()>(::dlsym(RTLD_DEFAULT, "GetHeapProfile"));
      return h;
    }();
    return found;
  }
  bool present() const { return start != nullptr && stop != nullptr && profile != nullptr; }
};

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The window of a profile that names none, and of the index's links: long enough to see
// something, short enough for the reply to complete within the transport's write time-out.
constexpr int64_t kDefaultProfileSeconds = 5;
static_assert(kDefaultProfileSeconds < server::kWriteTimeout.count());

void Index(Context& c) {
  c.Data(200, "text/html; charset=utf-8",
         fmt::format("<html><head><title>/debug/pprof/</title></head><body>\n"
                     "<p>/debug/pprof/</p>\n"
                     "<ul>\n"
                     "<li><a href=\"cmdline\">cmdline</a>: the command line of this program</li>\n"
                     "<li><a href=\"profile?seconds={0}\">profile</a>: CPU profile (gperftools "
                     "format) of ?seconds=N, below {1}</li>\n"
                     "<li><a href=\"heap?seconds={0}\">heap</a>: allocations made during "
                     "?seconds=N, below {1}, and those still held at the end (gperftools heap "
                     "profile)</li>\n"
                     "<li><a href=\"symbol\">symbol</a>: addresses to symbol names (GET or "
                     "POST)</li>\n"
                     "<li><a href=\"../vars\">vars</a>: published variables</li>\n"
                     "</ul>\n</body></html>\n",
                     kDefaultProfileSeconds, server::kWriteTimeout.count()));
}

void Cmdline(Context& c) {
  std::string text = ReadFile("/proc/self/cmdline");
  if (!text.empty() && text.back() == '\0') text.pop_back();
  c.Header("X-Content-Type-Options", "nosniff");
  c.Data(200, kTextType, std::move(text));
}

int64_t ProfileSeconds(const Context& c) {
  auto seconds = c.QueryInt("seconds");
  return seconds && *seconds > 0 ? *seconds : kDefaultProfileSeconds;
}

// The shut-down's notice to the windows of profiles (StopProfiles).
struct Stopping {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;  // GUARDED_BY(mu)
};

Stopping& stopping() {
  static Stopping s;
  return s;
}

// Waits out a profile's window; false when profiles were stopped first (or before).
bool WaitWindow(std::chrono::seconds window) {
  Stopping& s = stopping();
  std::unique_lock lock(s.mu);
  return !s.cv.wait_for(lock, window, [&] { return s.stopped; });
}

bool ProfilesStopped() {
  Stopping& s = stopping();
  std::lock_guard lock(s.mu);
  return s.stopped;
}

constexpr std::string_view kStoppedText = "the server is stopping: no profile";

// A profiler that runs for a window of time. `start` begins it (false when it cannot),
// `finish` ends it and gives its text; `stop` ends it when the window was cut short; `cleanup`
// removes what it left behind, in every case once it was started.
struct Window {
  std::function<bool()> start;
  std::function<std::string()> finish;
  std::function<void()> stop;
  std::function<void()> cleanup;
};

// Serves one profile of ?seconds=N: refused when the window is longer than the transport's
// write time-out (the bound clients of these routes expect), while a profile of its kind
// runs (`busy`), or once shut-down has begun; else the reply is the profile, once the window
// has passed. Nothing is sent before: a window that shut-down cuts short is answered 503, so
// that no client takes an empty profile for a whole one.
void ServeWindow(Context& c, std::atomic<bool>& busy, std::string_view busy_text,
                 std::string_view fail_text, std::string_view filename, const Window& window) {
  const int64_t seconds = ProfileSeconds(c);
  if (seconds >= server::kWriteTimeout.count()) {
    c.String(400, "profile duration exceeds server's WriteTimeout");
    return;
  }
  if (ProfilesStopped()) {
    c.String(503, std::string(kStoppedText));
    return;
  }
  if (busy.exchange(true)) {
    c.String(500, std::string(busy_text));
    return;
  }
  if (!window.start()) {
    busy.store(false);
    c.String(500, std::string(fail_text));
    return;
  }
  if (!WaitWindow(std::chrono::seconds(seconds))) {
    window.stop();
    window.cleanup();
    busy.store(false);
    c.String(503, std::string(kStoppedText));
    return;
  }
  std::string text = window.finish();
  window.cleanup();
  busy.store(false);
  c.Header("Content-Disposition", fmt::format("attachment; filename=\"{}\"", filename));
  c.Header("X-Content-Type-Options", "nosniff");
  c.Data(200, "application/octet-stream", std::move(text));
}

void Profile(Context& c) {
  char path[] = "/tmp/morvane-cpu-XXXXXX";
  ServeWindow(c, profiling, "Could not enable CPU profiling: cpu profiling already in use",
              "Could not enable CPU profiling", "profile",
              {.start =
                   [&] {
                     const int fd = ::mkstemp(path);
                     if (fd < 0) return false;
                     ::close(fd);
                     if (ProfilerStart(path) != 0) return true;
                     ::unlink(path);
                     return false;
                   },
               .finish =
                   [&] {
                     ProfilerStop();
                     return ReadFile(path);
                   },
               .stop = [] { ProfilerStop(); },
               .cleanup = [&] { ::unlink(path); }});
}

void Heap(Context& c) {
  const HeapProfiler& heap = HeapProfiler::Get();
  if (!heap.present()) {
    c.String(501, "heap profiles need the program to allocate with tcmalloc");
    return;
  }
  // The profiler may also write dumps of its own while it runs: into a folder that goes.
  char folder[] = "/tmp/morvane-heap-XXXXXX";
  ServeWindow(c, heap_profiling, "Could not enable heap profiling: heap profiling already in use",
              "Could not enable heap profiling", "heap",
              {.start =
                   [&] {
                     if (::mkdtemp(folder) == nullptr) return false;
                     heap.start((std::string(folder) + "/heap").c_str());
                     return true;
                   },
               .finish =
                   [&] {
                     char* text = heap.profile();
                     heap.stop();
                     std::string out = text != nullptr ? text : "";
                     std::free(text);
                     return out;
                   },
               .stop = [&] { heap.stop(); },
               .cleanup =
                   [&] {
                     std::error_code ec;
                     std::filesystem::remove_all(folder, ec);
                   }});
}

std::string SymbolName(uintptr_t address) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_sname == nullptr) {
    return {};
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
  std::free(demangled);
  return name;
}

void Symbol(Context& c) {
  std::string_view input = c.Method() == "POST" ? std::string_view(c.Body()) : c.RawQuery();
  std::string out = "num_symbols: 1\n";
  while (!input.empty()) {
    const size_t plus = input.find('+');
    std::string_view word = input.substr(0, plus);
    input = plus == std::string_view::npos ? std::string_view() : input.substr(plus + 1);
    if (word.starts_with("0x") || word.starts_with("0X")) word.remove_prefix(2);
    uintptr_t address = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), address, 16);
    if (ec != std::errc() || end != word.data() + word.size()) continue;
    const std::string name = SymbolName(address);
    if (!name.empty()) out += fmt::format("{:#x} {}\n", address, name);
  }
  c.Data(200, kTextType, std::move(out));
}

void Vars(Context& c) { c.Data(200, "application/json; charset=utf-8", expvar::Snapshot()); }

}  // namespace

HandlerFunc PProfAccess(std::vector<std::string> access_ips) {
  return [ips = std::move(access_ips)](Context& c) {
    const std::string& address = c.ClientIP();
    if (std::find(ips.begin(), ips.end(), address) != ips.end()) {
      c.Next();
      return;
    }
    std::string body = "{\"msg\":";
    json::AppendString(body, address + " 无权访问");
    body.push_back('}');
    c.AbortWithStatusJSON(400, body);
  };
}

void StopProfiles() {
  Stopping& s = stopping();
  {
    std::lock_guard lock(s.mu);
    s.stopped = true;
  }
  s.cv.notify_all();
}

void AllowProfiles() {
  Stopping& s = stopping();
  std::lock_guard lock(s.mu);
  s.stopped = false;
}

void SetupPProf(RouterGroup& router, std::vector<std::string> access_ips) {
  RouterGroup& debug = router.Group("/debug", PProfAccess(std::move(access_ips)));
  debug.GET("/pprof/", Index);
  debug.GET("/pprof/cmdline", Cmdline);
  debug.GET("/pprof/profile", Profile);
  debug.GET("/pprof/heap", Heap);
  debug.GET("/pprof/symbol", Symbol);
  debug.POST("/pprof/symbol", Symbol);
  debug.GET("/vars", Vars);
}

}  // namespace morvane::web
