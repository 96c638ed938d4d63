#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the tests: a temporary folder, a Unix socket only,
# run as the postgres user.
#   pg-test-cluster.sh start   prints the connection string on stdout
#   pg-test-cluster.sh stop DIR
set -euo pipefail
bin=/usr/lib/postgresql/15/bin
case "${1:-}" in
start)
  dir=$(mktemp -d /tmp/velmora-pg.XXXXXX)
  chown postgres:postgres "$dir"
  chmod 700 "$dir"
  port=$(( 20000 + RANDOM % 20000 ))
  runuser -u postgres -- "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -p $port -c fsync=off -c max_connections=200" start >/dev/null
  echo "host=$dir port=$port user=postgres dbname=postgres"
  ;;
stop)
  dir="${2:?folder}"
  case "$dir" in /tmp/velmora-pg.*) ;; *) echo "refusing to remove $dir" >&2; exit 2 ;; esac
  if [ -d "$dir/data" ]; then
    runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*) echo "usage: $0 start | stop DIR" >&2; exit 2 ;;
esac
