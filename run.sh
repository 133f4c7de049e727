#!/usr/bin/env bash
# Builds the updater and starts its demo on this display: the real program's
# window and code, talking to a simulated pedal in its boot loader, with the
# protocol's real pauses. The updater for a real pedal is build/bin/FirmwareUpdater.
set -euo pipefail
cd "$(dirname "$0")"

source tools/install-deps.sh

cmake -S . -B build > /dev/null
cmake --build build -j"$(nproc)" --target FirmwareUpdater FirmwareUpdaterDemo
exec build/bin/FirmwareUpdaterDemo "$@"
