// The view library's whole store: the three narrow store interfaces of its areas in one.
//
// The database implementation (store/gat1400db) serves all three areas over one handle;
// each area's code depends only on its own interface: RegistryStorer (registry/storer.h),
// ObjectStorer (objects/storer.h), FederationStorer (federation/storer.h).
//
// Thread-safety: implementations are called from every request task, worker and scheduled
// task at once and must be thread-safe.
#pragma once

#include "internal/core/gat1400/federation/storer.h"
#include "internal/core/gat1400/objects/storer.h"
#include "internal/core/gat1400/registry/storer.h"

namespace morvane::gat1400 {

class Storer : public RegistryStorer, public ObjectStorer, public FederationStorer {
 public:
  using Filter = page::Filter;
  using PagerFilter = page::PagerFilter;
  using Duration = std::chrono::nanoseconds;
};

}  // namespace morvane::gat1400
