#include "pkg/orm/readers.h"

#include <sched.h>

#include <algorithm>
#include <future>

#include "pkg/async/thread_name.h"

namespace morvane::orm {

// One statement handed to a reading thread, on its caller's stack; the caller sleeps on the
// promise's future, which the thread moves out before it keeps it (as the group commit's jobs).
struct Readers::Read {
  Read(Statement s, std::span<const ColumnKind> o, const RowFn& r)
      : stmt(std::move(s)), outs(o), on_row(r) {}

  void Finish(Result<int64_t> r) {
    std::promise<Result<int64_t>>(std::move(done)).set_value(std::move(r));
  }

  Statement stmt;
  const std::span<const ColumnKind> outs;
  const RowFn& on_row;
  std::promise<Result<int64_t>> done;
};

Readers::Readers(Dialect dialect, BasicPool<Conn>::Factory open, PoolLimits limits)
    : dialect_(dialect), pool_(std::move(open), limits) {
  for (int64_t i = std::max<int64_t>(limits.max_open, 1); i > 0; --i) {
    threads_.emplace_back([this] { Reading(); });
  }
}

Readers::~Readers() {
  {
    std::lock_guard lock(reads_mu_);
    stop_ = true;
  }
  handed_.notify_all();
  for (auto& t : threads_) t.join();
}

Result<int64_t> Readers::Run(Statement stmt, std::span<const ColumnKind> outs,
                             const RowFn& on_row) {
  Enter();
  struct Left {
    Readers& readers;
    ~Left() { readers.Leave(); }
  } left{*this};
  Read read(std::move(stmt), outs, on_row);
  auto done = read.done.get_future();
  {
    std::lock_guard lock(reads_mu_);
    reads_.push_back(&read);
  }
  handed_.notify_one();
  return done.get();
}

void Readers::Reading() {
  async::NameThisThread("db-read");
  // Allowed to any process; a refusal leaves the thread at its normal priority.
  const sched_param param{};
  (void)sched_setscheduler(0, SCHED_IDLE, &param);
  std::unique_lock lock(reads_mu_);
  while (true) {
    handed_.wait(lock, [&] { return stop_ || !reads_.empty(); });
    if (reads_.empty()) return;  // stopping, and nothing is left
    Read* read = reads_.front();
    reads_.pop_front();
    lock.unlock();
    // The connection goes back to the pool before the caller learns the result.
    auto result = [&]() -> Result<int64_t> {
      auto lease = pool_.Acquire();
      if (!lease) return Unexpected(lease.error());
      return (*lease)->Exec(std::move(read->stmt), read->outs, read->on_row);
    }();
    read->Finish(std::move(result));
    lock.lock();
  }
}

void Readers::HoldOff(const std::function<void()>& fn) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return !holding_; });
  holding_ = true;
  changed_.wait(lock, [&] { return running_ == 0; });
  lock.unlock();
  // Released on every way out: a HoldOff that never ended would hold every reader off.
  struct Release {
    Readers& readers;
    ~Release() {
      {
        std::lock_guard relock(readers.mu_);
        readers.holding_ = false;
      }
      readers.changed_.notify_all();
    }
  } release{*this};
  fn();
}

void Readers::Enter() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return !holding_; });
  ++running_;
}

void Readers::Leave() {
  bool last = false;
  {
    std::lock_guard lock(mu_);
    last = --running_ == 0;
  }
  if (last) changed_.notify_all();
}

}  // namespace morvane::orm
