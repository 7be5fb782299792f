// Test double of the view library's object rows: FakeStorer (fake_storer.h) that also keeps
// the analysed kinds, scenes, things, dispositions, alarms and tollgates in memory, with
// failures injected per row ID.
//
// Saves replace by ID, a row with an owner only when the stored row has the same owner (as
// uploads are saved); finds answer every kept row of the kind (newest save first) and their
// number, without applying filters or paging: what the Core does with a page is under test,
// not the store's query. Expiry reads do apply the cut-off, the order, the cursor and the
// limit, since the retention's batching is under test. A missing row reads as an empty row.
// Thread-safe.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/core/gat1400/ownership.h"
#include "internal/core/gat1400/testing/fake_storer.h"

namespace morvane::gat1400::testing {

class FakeObjectStorer final : public FakeStorer {
 public:
  // The next operations on row `id` fail until cleared.
  void FailSave(const std::string& id) { Add(fail_save_, id); }
  void FailGet(const std::string& id) { Add(fail_get_, id); }
  void FailDel(const std::string& id) { Add(fail_del_, id); }
  // Every find and expiry read fails.
  void FailFind() {
    std::lock_guard lock(mu_);
    fail_find_ = true;
  }
  void AddTollgate(Tollgate row) {
    std::lock_guard lock(mu_);
    tollgates_.push_back(std::move(row));
  }

  // What is kept, by ID.
  template <class Kind>
  std::map<std::string, typename Kind::Row> Kept() const {
    std::lock_guard lock(mu_);
    return std::get<KindTable<Kind>>(kinds_).table.rows;
  }
  std::map<std::string, Scene> scenes() const { return Copy(scenes_); }
  std::map<std::string, Thing> things() const { return Copy(things_); }
  std::map<std::string, Disposition> dispositions() const { return Copy(dispositions_); }
  std::map<std::string, DispositionNotification> alarms() const { return Copy(alarms_); }
  // The number of rows each expiry read of `Kind` answered, in order.
  template <class Kind>
  std::vector<size_t> ExpiryReads() const {
    std::lock_guard lock(mu_);
    return std::get<KindTable<Kind>>(kinds_).expiry_reads;
  }

  Result<SavedOver<Scene>> SaveScene(const Scene& row) override { return Save(scenes_, row); }
  Result<SavedOver<Thing>> SaveThing(const Thing& row) override { return Save(things_, row); }
  Result<SavedOver<Disposition>> SaveDisposition(const Disposition& row) override {
    return Save(dispositions_, row);
  }
  Result<Saved> SaveDispositionNotification(const DispositionNotification& row) override {
    auto saved = Save(alarms_, row);
    if (!saved) return Unexpected(saved.error());
    return saved->saved;
  }
  Result<Disposition> GetDisposition(std::string_view id) override {
    return Get(dispositions_, id);
  }
  Result<Scene> GetScene(std::string_view id) override { return Get(scenes_, id); }
  Result<Thing> GetThing(std::string_view id) override { return Get(things_, id); }
  Status DelDispositionNotification(std::string_view id) override { return Del(alarms_, id); }

  Result<int64_t> FindTollgates(std::vector<Tollgate>& rows, const FindTollgateInput&,
                                const Filter&) override {
    std::lock_guard lock(mu_);
    if (fail_find_) return Unexpected("select tollgates failed");
    rows = tollgates_;
    return static_cast<int64_t>(rows.size());
  }

 protected:
  KindStorers Kinds() override {
    return std::apply([](auto&... kind) { return KindStorers{&kind...}; }, kinds_);
  }

 private:
  // Rows of one kind in the order of their last save.
  template <class Row>
  struct Table {
    std::map<std::string, Row> rows;
    std::vector<std::string> order;
  };

  // One analysed kind's rows; its operations lock the owner's mutex.
  template <class Kind>
  struct KindTable final : KindStorer<Kind> {
    using Row = typename Kind::Row;
    explicit KindTable(FakeObjectStorer* owner) : owner(owner) {}

    Result<SavedOver<Row>> Save(const Row& row) override { return owner->Save(table, row); }
    Result<Row> Get(std::string_view id) override { return owner->Get(table, id); }
    Status Del(std::string_view id) override { return owner->Del(table, id); }
    Result<int64_t> Find(std::vector<Row>& rows, const typename Kind::FindInput&,
                         const Filter&) override {
      return owner->Find(table, rows);
    }
    Result<std::vector<Row>> FindExpired(timeutil::Time cutoff,
                                         const std::optional<ExpiryCursor>& after,
                                         int64_t limit) override {
      std::lock_guard lock(owner->mu_);
      if (owner->fail_find_) return Unexpected("select expired failed");
      std::vector<Row> rows;
      for (const auto& [id, row] : table.rows) {
        if (row.CreatedAt > cutoff) continue;
        if (after && std::tie(row.CreatedAt, row.ID) <= std::tie(after->created_at, after->id)) {
          continue;
        }
        rows.push_back(row);
      }
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.CreatedAt, a.ID) < std::tie(b.CreatedAt, b.ID);
      });
      if (limit >= 0 && rows.size() > static_cast<size_t>(limit)) rows.resize(limit);
      expiry_reads.push_back(rows.size());
      return rows;
    }

    FakeObjectStorer* const owner;
    Table<Row> table;                  // GUARDED_BY(owner->mu_)
    std::vector<size_t> expiry_reads;  // GUARDED_BY(owner->mu_)
  };

  template <class... Kinds>
  static std::tuple<KindTable<Kinds>...> MakeKinds(FakeObjectStorer* owner, kinds::List<Kinds...>) {
    return {KindTable<Kinds>(owner)...};
  }

  void Add(std::set<std::string>& set, const std::string& id) {
    std::lock_guard lock(mu_);
    set.insert(id);
  }
  bool Fails(const std::set<std::string>& set, std::string_view id) const {
    return set.count(std::string(id)) != 0;
  }

  template <class Row>
  std::map<std::string, Row> Copy(const Table<Row>& table) const {
    std::lock_guard lock(mu_);
    return table.rows;
  }
  template <class Row>
  Result<SavedOver<Row>> Save(Table<Row>& table, const Row& row) {
    std::lock_guard lock(mu_);
    if (Fails(fail_save_, row.ID)) return Unexpected("insert " + row.ID + " failed");
    SavedOver<Row> out;
    auto it = table.rows.find(row.ID);
    if (it != table.rows.end()) {
      if (!SameOwner(it->second, row)) return SavedOver<Row>{Saved::kOtherOwner, {}};
      out.replaced = it->second;
    }
    std::erase(table.order, row.ID);
    table.order.push_back(row.ID);
    table.rows[row.ID] = row;
    return out;
  }
  template <class Row>
  Result<Row> Get(Table<Row>& table, std::string_view id) {
    std::lock_guard lock(mu_);
    if (Fails(fail_get_, id)) return Unexpected("select " + std::string(id) + " failed");
    auto it = table.rows.find(std::string(id));
    return it == table.rows.end() ? Row{} : it->second;
  }
  template <class Row>
  Status Del(Table<Row>& table, std::string_view id) {
    std::lock_guard lock(mu_);
    if (Fails(fail_del_, id)) return Unexpected("delete " + std::string(id) + " failed");
    table.rows.erase(std::string(id));
    std::erase(table.order, std::string(id));
    return {};
  }
  template <class Row>
  Result<int64_t> Find(Table<Row>& table, std::vector<Row>& rows) {
    std::lock_guard lock(mu_);
    if (fail_find_) return Unexpected("select failed");
    for (auto it = table.order.rbegin(); it != table.order.rend(); ++it) {
      rows.push_back(table.rows.at(*it));
    }
    return static_cast<int64_t>(table.rows.size());
  }

  mutable std::mutex mu_;
  std::set<std::string> fail_save_;  // GUARDED_BY(mu_)
  std::set<std::string> fail_get_;   // GUARDED_BY(mu_)
  std::set<std::string> fail_del_;   // GUARDED_BY(mu_)
  bool fail_find_ = false;           // GUARDED_BY(mu_)
  kinds::Analysed::Each<KindTable> kinds_ = MakeKinds(this, kinds::Analysed{});
  Table<Scene> scenes_;  // GUARDED_BY(mu_), and the tables below
  Table<Thing> things_;
  Table<Disposition> dispositions_;
  Table<DispositionNotification> alarms_;
  std::vector<Tollgate> tollgates_;
};

}  // namespace morvane::gat1400::testing
