#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL: starts a fresh cluster on a free loopback port
# in a temporary folder, exports MORVANE_PG_HOST, MORVANE_PG_PORT and MORVANE_PG_USER (trust
# authentication, superuser "postgres"), runs the command and stops the cluster afterwards,
# whatever the command's outcome. The command's exit status is the script's.
#
#   scripts/with-postgres.sh build/debug/morvane_tests --gtest_filter='*Db*'
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: with-postgres.sh command [args...]" >&2
  exit 2
fi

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

status=0
"$@" || status=$?
exit $status
