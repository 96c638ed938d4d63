#!/usr/bin/env bash
# Installs every Debian and npm package the build, the server and the tests need.
# Idempotent and quiet when everything is already present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

debs=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  libboost-dev libboost-context-dev libboost-system-dev
  nlohmann-json3-dev
  libsqlite3-dev libpq-dev postgresql-15
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-noto-core fonts-dejavu-core
  libqrencode-dev libvips-dev zlib1g-dev libsodium-dev libcurl4-openssl-dev libldap2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iso-codes poppler-utils zbar-tools mdbtools
  )
# Node.js: the machine's own when present, else Debian's.
command -v npm >/dev/null 2>&1 || debs+=(nodejs npm)
if [ "${1:-}" = "--test" ]; then
  debs+=(chromium python3-aiosmtpd slapd ldap-utils openssl sqlite3)
fi

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Front-end packages: versions pinned in package.json / package-lock.json.
if [ -f "$here/package.json" ]; then
  if [ ! -d "$here/node_modules" ] || [ "$here/package.json" -nt "$here/node_modules/.stamp" ]; then
    (cd "$here" && npm install --no-audit --no-fund --loglevel=error >/dev/null && touch node_modules/.stamp)
  fi
fi
