#include "pkg/orm/readers.h"

namespace morvane::orm {

Result<int64_t> Readers::Run(Statement stmt, std::span<const ColumnKind> outs,
                             const RowFn& on_row) {
  Enter();
  struct Left {
    Readers& readers;
    ~Left() { readers.Leave(); }
  } left{*this};
  auto lease = pool_.Acquire();
  if (!lease) return Unexpected(lease.error());
  return (*lease)->Exec(std::move(stmt), outs, on_row);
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
