// Collection systems (systems that own collection devices): the stored rows, the standard's
// list and the read-only query over them.
//
// Nothing in the server adds, changes or removes collection systems; the list shows what the
// table "aps" holds. Unlike the other management cores, the query passes a store error on
// unchanged (after logging it), not as a web kit error.
//
// Thread-safety: records are plain values; the Core holds only its store and may be called
// from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/meta/record.h"
#include "pkg/orm/model.h"
#include "pkg/page/filter.h"

namespace morvane::aps {

// The standard's collection-system object. `IsOnline` is "1" online, "2" offline.
struct APSObject {
#define MORVANE_APS_OBJECT_FIELDS(F, E) \
  F(std::string, ApsID)                 \
  F(std::string, Name)                  \
  F(std::string, IPAddr)                \
  F(std::string, IPV6Addr)              \
  F(int64_t, Port)                      \
  F(std::string, IsOnline)
  MORVANE_FIELDS(APSObject, MORVANE_APS_OBJECT_FIELDS)
#undef MORVANE_APS_OBJECT_FIELDS
};

using APSObjects = std::vector<APSObject>;

// One stored collection system; `ext` holds its object whole.
struct APS : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "aps";
#define MORVANE_APS_FIELDS(F, E) F(APSObject, Ext, .Key("ext").SqlType("jsonb").Default("'{}'"))
  MORVANE_FIELDS_BASE(APS, orm::ModelWithStrID, MORVANE_APS_FIELDS)
#undef MORVANE_APS_FIELDS
};

struct APSListObject {
#define MORVANE_APS_LIST_OBJECT_FIELDS(F, E) \
  F(APSObjects, APSObject, .EmptyArray())    \
  F(int64_t, TotalNum)
  MORVANE_FIELDS(APSListObject, MORVANE_APS_LIST_OBJECT_FIELDS)
#undef MORVANE_APS_LIST_OBJECT_FIELDS
};

// The reply of the collection-system query.
struct APSList {
#define MORVANE_APS_LIST_FIELDS(F, E) F(aps::APSListObject, APSListObject)
  MORVANE_FIELDS(APSList, MORVANE_APS_LIST_FIELDS)
#undef MORVANE_APS_LIST_FIELDS
};

// The query: one system by its ID when `ID` is set ("id"), and the standard's paging.
struct FindAPSInput {
  std::string ID;
  page::Filter Filter;
};

class Storer {
 public:
  virtual ~Storer() = default;
  // Inserts the row. Nothing in the server calls it; it is there to fill the table.
  virtual Status Create(APS& row) = 0;
  // One page of the matching rows, newest first, and the number of all of them.
  virtual Result<int64_t> FindAPS(std::vector<APS>& out, const FindAPSInput& in) = 0;
};

class Core {
 public:
  // `log` receives the core's diagnostics (the process default when not given).
  explicit Core(std::shared_ptr<Storer> storer, logger::Logger log = logger::Default())
      : storer_(std::move(storer)), log_(std::move(log)) {}

  // The objects of one page, in the store's order, and the total. A store error is logged
  // ("FindAPS") and returned as it came.
  Result<std::pair<APSObjects, int64_t>> FindAPS(std::string_view id,
                                                 const page::Filter& filter) const;

 private:
  std::shared_ptr<Storer> storer_;
  const logger::Logger log_;
};

}  // namespace morvane::aps
