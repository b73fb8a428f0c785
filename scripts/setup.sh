#!/usr/bin/env bash
# Installs every Debian package the project needs, then configures and builds the given targets
# (everything when none is named; nothing with --packages-only). Idempotent and non-interactive;
# run as root or with sudo available.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3
  libsqlcipher-dev sqlcipher
  libmbedtls-dev
  libzstd-dev zstd
  libmd4c-dev libmd4c-html0-dev
  libpcre2-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
  rapidjson-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libqt6svg6 libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev
  libxss-dev libxcb-xinput-dev libx11-xcb-dev libxcb1-dev libx11-dev
  fonts-noto-cjk
  xdg-utils shared-mime-info
)

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/install-packages.sh" "${PACKAGES[@]}"
[ "${1:-}" = "--packages-only" ] && exit 0

BUILD="${BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_ARGS:-}
if (($#)); then
  cmake --build "$BUILD" -j "$JOBS" --target "$@"
else
  cmake --build "$BUILD" -j "$JOBS"
fi
