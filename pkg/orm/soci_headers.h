// SOCI with its two backends, for the layer's own source files only (never a public header).
//
// Debian's SOCI is configured with Boost support, whose headers are not installed; the only
// header that uses it is an optional Boost.Fusion binding, so the switch is turned off before
// SOCI's headers are read. SOCI's SQLite header wraps <sqlite3.h> in namespace sqlite_api, so
// it must come before any direct include of <sqlite3.h>.
#pragma once

#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
