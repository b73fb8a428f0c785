#!/usr/bin/env bash
# Sets up the machine, builds, and starts the workbench on its default collection.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
if [ -x "$BUILD/app/quivra" ]; then
  exec "$BUILD/app/quivra" "$@"
fi
echo "The workbench is not built yet; running the test suite instead." >&2
export QT_QPA_PLATFORM=offscreen
exec ctest --test-dir "$BUILD" --output-on-failure
