#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests and the
# benchmarks need and the browser tests' npm packages (versions pinned by
# tests/browser/package-lock.json), each only when it is missing: with
# everything in place it changes nothing and needs no root. Installing
# packages takes root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git clang clang-format
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libjpeg-dev libfreetype-dev libharfbuzz-dev zlib1g-dev libfontconfig-dev
  libssl-dev openssl libmxml-dev libcjson-dev libboost-system-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qpdf poppler-utils libnss3-tools unzip zip mupdf-tools python3
  libcurl4-openssl-dev libboost-dev libicu-dev ca-certificates tzdata
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n fonts-noto-cjk
  chromium chromium-driver nodejs
)
# Node.js from another source may carry npm already (and refuse Debian's).
if ! command -v npm >/dev/null; then packages+=(npm); fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# playwright-core drives Debian's Chromium; it downloads no browser of its
# own. The clone's packages are installed again only when one differs from
# the lock.
if ! node -e '
  const fs = require("fs");
  const lock = JSON.parse(fs.readFileSync("tests/browser/package-lock.json", "utf8"));
  for (const [path, entry] of Object.entries(lock.packages || {})) {
    if (!path) continue;
    const installed = JSON.parse(fs.readFileSync(`tests/browser/${path}/package.json`, "utf8"));
    if (installed.version !== entry.version) process.exit(1);
  }' 2>/dev/null; then
  npm ci --prefix tests/browser --no-audit --no-fund
fi
