// The start-up loading of the view library's tables from the database, in this order: the
// upper platforms (links), the sharing entries, the collection devices.
//
// Runs once in the router's set-up, before the server listens; the view library's loops are
// already running and see the tables fill.
#pragma once

#include "internal/api/usecase.h"
#include "pkg/errors/error.h"

namespace morvane::api {

// Adds every stored upper platform to the link table. A listing error is logged
// ("FindCascade") and start-up goes on without upper platforms.
void InitCas(const Usecase& uc);

// Stores one sharing entry per sharing row. A read error is logged ("FindCascade") and
// start-up goes on with an empty sharing table.
void InitRestrict(const Usecase& uc);

// Adds every stored collection device to the device table: offline, heartbeat 0, so that
// admission refuses it until it registers again. A read error is logged ("FindCascade") and
// returned; it must stop start-up.
Status InitAPE(const Usecase& uc);

}  // namespace morvane::api
