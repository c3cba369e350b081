#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the
# benchmarks need, then the browser tests' npm packages (versions pinned by
# tests/browser/package-lock.json). Run as root (or through sudo); safe to
# run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git clang
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libjpeg-dev libfreetype-dev libharfbuzz-dev zlib1g-dev libfontconfig-dev
  libssl-dev openssl libmxml-dev libcjson-dev libboost-system-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qpdf poppler-utils unzip zip mupdf-tools
  libcurl4-openssl-dev libboost-dev libicu-dev ca-certificates tzdata
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n fonts-noto-cjk
  chromium chromium-driver nodejs
)
# Node.js from another source may carry npm already (and refuse Debian's).
if ! command -v npm >/dev/null; then packages+=(npm); fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"

# playwright-core drives Debian's Chromium; it downloads no browser of its own.
npm ci --prefix tests/browser --no-audit --no-fund
