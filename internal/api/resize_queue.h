// The resizes of the image route, on threads of their own.
//
// A fixed number run at once (the slots), each on its own thread, and a bounded number wait
// for a slot; TryPost refuses a job when every waiting place is taken, so that the route can
// answer 503 at once. A job that waits here holds its request's connection and deferred
// reply, never a request worker, and nothing of its picture: the file is read only when the
// job runs.
//
// Thread-safety: TryPost may be called from any thread. The destructor drops the waiting
// jobs (their replies answer 500) and waits for the running ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pkg/web/deferred_reply.h"

namespace morvane::api {

// One resize asked of the image route: the confined path of the stored file, the asked sides
// (at least one above 0) and the reply to send.
struct ResizeJob {
  std::string path;
  int width = 0;
  int height = 0;
  std::unique_ptr<web::DeferredReply> reply;
};

class ResizeQueue {
 public:
  using Runner = std::function<void(ResizeJob& job)>;

  // `slots` threads run `run` on the jobs in order of arrival; at most `waiting` jobs wait.
  ResizeQueue(Runner run, size_t slots, size_t waiting);
  ~ResizeQueue();

  ResizeQueue(const ResizeQueue&) = delete;
  ResizeQueue& operator=(const ResizeQueue&) = delete;

  // Queues `job` and takes it; false when every waiting place is taken (or the queue stops),
  // and `job` is then left with the caller untouched.
  bool TryPost(ResizeJob&& job);

 private:
  void Loop();

  const Runner run_;
  const size_t waiting_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ResizeJob> jobs_;  // GUARDED_BY(mu_)
  bool stopping_ = false;       // GUARDED_BY(mu_)
  std::vector<std::thread> threads_;
};

}  // namespace morvane::api
