#!/usr/bin/env bash
# Installs every build, test and benchmark dependency from Debian's packages.
# Idempotent: packages already present are skipped, so a second run costs a dpkg query.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # transport: standalone asio (header-only) and http_parser
  libasio-dev libhttp-parser-dev libfmt-dev
  # HTTP client, digests, random
  libcurl4-openssl-dev libssl-dev
  # storage
  libsoci-dev libsqlite3-dev libpq-dev sqlite3
  # JSON, TOML, tokens, passwords
  libsimdjson-dev libtomlplusplus-dev libjwt-dev libcrypt-dev libzxcvbn-dev
  # images and captcha
  libturbojpeg0-dev libtiff-dev libstb-dev libgd-dev
  # misc
  uuid-dev libexpected-dev libgoogle-perftools-dev nlohmann-json3-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pytest python3-requests python3-pil curl
  # the service launcher's tests check its unit file with systemd-analyze
  systemd
  postgresql apache2 wrk
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# Several builds may start at once on one machine: one apt-get at a time.
exec 9>/tmp/morvane-install-deps.lock
flock 9

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# apache2 and postgresql must not start system-wide services; tests start their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
