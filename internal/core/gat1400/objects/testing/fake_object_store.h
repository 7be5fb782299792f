// Test double of the view library's object rows: FakeStorer (test_support.h) that also keeps
// faces, persons, motor and non-motor vehicles, scenes, things, dispositions, alarms and
// tollgates in memory, with failures injected per row ID.
//
// Saves replace by ID; finds answer every kept row of the kind (newest save first) and their
// number, without applying filters or paging: what the Core does with a page is under test,
// not the store's query. A missing row reads as an empty row. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/gat1400/testing/fake_storer.h"

namespace morvane::gat1400::testing {

class FakeObjectStorer final : public FakeStorer {
 public:
  // The next operations on row `id` fail until cleared.
  void FailSave(const std::string& id) { Add(fail_save_, id); }
  void FailGet(const std::string& id) { Add(fail_get_, id); }
  void FailDel(const std::string& id) { Add(fail_del_, id); }
  void FailFind() {
    std::lock_guard lock(mu_);
    fail_find_ = true;
  }
  void AddTollgate(Tollgate row) {
    std::lock_guard lock(mu_);
    tollgates_.push_back(std::move(row));
  }

  // What is kept, by ID.
  std::map<std::string, Face> faces() const { return Copy(faces_); }
  std::map<std::string, Person> persons() const { return Copy(persons_); }
  std::map<std::string, MotorVehicle> motor_vehicles() const { return Copy(motor_vehicles_); }
  std::map<std::string, NonMotorVehicle> non_motor_vehicles() const {
    return Copy(non_motor_vehicles_);
  }
  std::map<std::string, Scene> scenes() const { return Copy(scenes_); }
  std::map<std::string, Thing> things() const { return Copy(things_); }
  std::map<std::string, Disposition> dispositions() const { return Copy(dispositions_); }
  std::map<std::string, DispositionNotification> alarms() const { return Copy(alarms_); }

  Status SaveFace(const Face& row) override { return Save(faces_, row); }
  Status SavePerson(const Person& row) override { return Save(persons_, row); }
  Status SaveMotorVehicle(const MotorVehicle& row) override { return Save(motor_vehicles_, row); }
  Status SaveNonMotorVehicle(const NonMotorVehicle& row) override {
    return Save(non_motor_vehicles_, row);
  }
  Status SaveScene(const Scene& row) override { return Save(scenes_, row); }
  Status SaveThing(const Thing& row) override { return Save(things_, row); }
  Status SaveDisposition(const Disposition& row) override { return Save(dispositions_, row); }
  Status SaveDispositionNotification(const DispositionNotification& row) override {
    return Save(alarms_, row);
  }

  Result<Face> GetFace(std::string_view id) override { return Get(faces_, id); }
  Result<Person> GetPerson(std::string_view id) override { return Get(persons_, id); }
  Result<MotorVehicle> GetMotorVehicle(std::string_view id) override {
    return Get(motor_vehicles_, id);
  }
  Result<NonMotorVehicle> GetNonMotorVehicle(std::string_view id) override {
    return Get(non_motor_vehicles_, id);
  }

  Status DelFace(std::string_view id) override { return Del(faces_, id); }
  Status DelPerson(std::string_view id) override { return Del(persons_, id); }
  Status DelMotorVehicle(std::string_view id) override { return Del(motor_vehicles_, id); }
  Status DelNonMotorVehicle(std::string_view id) override { return Del(non_motor_vehicles_, id); }
  Status DelDispositionNotification(std::string_view id) override { return Del(alarms_, id); }

  Result<int64_t> FindFaces(std::vector<Face>& rows, const FindFacesInput&,
                            const Filter&) override {
    return Find(faces_, rows);
  }
  Result<int64_t> FindPersons(std::vector<Person>& rows, const FindPersonsInput&,
                              const Filter&) override {
    return Find(persons_, rows);
  }
  Result<int64_t> FindMotorVehicles(std::vector<MotorVehicle>& rows, const FindMotorVehicleInput&,
                                    const Filter&) override {
    return Find(motor_vehicles_, rows);
  }
  Result<int64_t> FindNonMotorVehicles(std::vector<NonMotorVehicle>& rows,
                                       const FindNonMotorVehiclesInput&, const Filter&) override {
    return Find(non_motor_vehicles_, rows);
  }
  Result<int64_t> FindTollgates(std::vector<Tollgate>& rows, const FindTollgateInput&,
                                const Filter&) override {
    std::lock_guard lock(mu_);
    if (fail_find_) return Unexpected("select tollgates failed");
    rows = tollgates_;
    return static_cast<int64_t>(rows.size());
  }

 private:
  // Rows of one kind in the order of their last save.
  template <class Row>
  struct Table {
    std::map<std::string, Row> rows;
    std::vector<std::string> order;
  };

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
  Status Save(Table<Row>& table, const Row& row) {
    std::lock_guard lock(mu_);
    if (Fails(fail_save_, row.ID)) return Unexpected("insert " + row.ID + " failed");
    std::erase(table.order, row.ID);
    table.order.push_back(row.ID);
    table.rows[row.ID] = row;
    return {};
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
  Table<Face> faces_;                // GUARDED_BY(mu_), and the tables below
  Table<Person> persons_;
  Table<MotorVehicle> motor_vehicles_;
  Table<NonMotorVehicle> non_motor_vehicles_;
  Table<Scene> scenes_;
  Table<Thing> things_;
  Table<Disposition> dispositions_;
  Table<DispositionNotification> alarms_;
  std::vector<Tollgate> tollgates_;
};

}  // namespace morvane::gat1400::testing
