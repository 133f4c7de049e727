#!/usr/bin/env bash
# Builds the updater and starts it on this display.
set -euo pipefail
cd "$(dirname "$0")"

source tools/install-deps.sh

cmake -S . -B build > /dev/null
cmake --build build -j"$(nproc)" --target FirmwareUpdater
exec build/bin/FirmwareUpdater "$@"
