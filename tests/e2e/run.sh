#!/usr/bin/env bash
# Browser tests: Debian's Chromium driven by playwright-core. Each test starts its own
# server on a free loopback port with a temporary program folder and stops it.
#   bash tests/e2e/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
cd "$here"
if [ ! -x /usr/bin/chromium ] || [ ! -d node_modules/playwright-core ]; then
  bash scripts/install-deps.sh --test
fi
node tests/e2e/e2e.mjs "$build"
