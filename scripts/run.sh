#!/usr/bin/env bash
# Sets up the machine, builds the workbench and its libraries only, and starts it on its default collection.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh" quivra
exec "$BUILD/app/quivra" "$@"
