#!/usr/bin/env bash
# Runs the black-box suite against one database: "sqlite" or "postgres".
# For postgres it starts a throwaway PostgreSQL 15 on a free loopback port in a temporary
# folder, points the suite at it, and stops it afterwards.
set -euo pipefail
mode=${1:?usage: run-blackbox.sh sqlite|postgres}
src=${MORVANE_SOURCE:-$(cd "$(dirname "$0")/.." && pwd)}
export MORVANE_DB=$mode

if [ "$mode" = postgres ]; then
  pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  pgdir=$(mktemp -d /tmp/morvane-pg.XXXXXX)
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  as_pg=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$pgdir"
    as_pg=(runuser -u postgres --)
  fi
  stop_pg() {
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$pgdir"
  }
  trap stop_pg EXIT
  "${as_pg[@]}" "$pgbin/initdb" -D "$pgdir/data" -U postgres -A trust >/dev/null
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $pgdir -c fsync=off -c max_connections=300" \
    start >/dev/null
  export MORVANE_PG_HOST=127.0.0.1 MORVANE_PG_PORT=$port MORVANE_PG_USER=postgres
fi

cd "$src/tests"
/usr/bin/python3 -m pytest -q -p no:cacheprovider "${@:2}" .
