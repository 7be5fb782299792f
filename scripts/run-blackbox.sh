#!/usr/bin/env bash
# Runs the black-box suite against one database: "sqlite" or "postgres".
# For postgres the suite runs inside scripts/with-postgres.sh, which starts a throwaway
# PostgreSQL and stops it afterwards (unless MORVANE_PG_PORT already names a running one).
set -euo pipefail
mode=${1:?usage: run-blackbox.sh sqlite|postgres [pytest args...]}
here=$(cd "$(dirname "$0")" && pwd)
src=${MORVANE_SOURCE:-$(cd "$here/.." && pwd)}

if [ "$mode" = postgres ] && [ -z "${MORVANE_PG_PORT:-}" ]; then
  exec "$here/with-postgres.sh" "$here/run-blackbox.sh" "$@"
fi

export MORVANE_DB=$mode
cd "$src/tests"
/usr/bin/python3 -m pytest -q -p no:cacheprovider "${@:2}" .
