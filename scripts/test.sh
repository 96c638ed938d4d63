#!/usr/bin/env bash
# Installs what the tests need, builds the sanitizer test build and runs every test:
# the unit and database tests on both engines, then the browser tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/install-deps.sh --test

build="$here/build/test"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build "$build"
# The optimised build of the README's first command, benchmarks included: g++ warns about
# other things at -O3, and warnings are errors.
cmake -S . -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$here/build/release"

conninfo=$(bash scripts/pg-test-cluster.sh start)
pgdir=$(sed -E 's/.*host=([^ ]+).*/\1/' <<<"$conninfo")
trap 'bash "$here/scripts/pg-test-cluster.sh" stop "$pgdir"' EXIT
export VELMORA_TEST_PG="$conninfo"
# The directory server of the domain-login tests, beside it.
VELMORA_TEST_LDAP=$(bash scripts/ldap-test-server.sh start)
ldapdir=$(sed -E 's/.* dir=([^ ]+).*/\1/' <<<"$VELMORA_TEST_LDAP")
trap 'bash "$here/scripts/pg-test-cluster.sh" stop "$pgdir"; bash "$here/scripts/ldap-test-server.sh" stop "$ldapdir"' EXIT
export VELMORA_TEST_LDAP
# Tests seal secrets with a key of their own, never the machine's.
export VELMORA_KEY_FILE="$pgdir/secret.key"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

if [ -f tests/e2e/run.sh ]; then
  bash tests/e2e/run.sh "$build"
fi
