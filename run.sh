#!/usr/bin/env bash
# Builds the updater and starts its demo on this display: the real program's
# window and code, talking to a simulated pedal in its boot loader, with the
# protocol's real pauses. The updater for a real pedal is build/bin/FirmwareUpdater;
# FIRMWARE_IMAGE, FIRMWARE_PRODUCT, FIRMWARE_VERSION and FIRMWARE_ID build it
# for a firmware release (see docs/releasing.md).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/tools/firmware-args.sh"
cd "$here"
source tools/install-deps.sh

cmake -S . -B build "${firmware_args[@]}" > /dev/null
cmake --build build -j"$(nproc)" --target FirmwareUpdater FirmwareUpdaterDemo
exec build/bin/FirmwareUpdaterDemo "$@"
