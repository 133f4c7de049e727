#!/usr/bin/env bash
# Builds the updater and starts its demo on this display: the real program's
# window and code, talking to a simulated pedal in its boot loader, with the
# protocol's real pauses. The updater for a real pedal is build/bin/FirmwareUpdater;
# FIRMWARE_IMAGE, FIRMWARE_PRODUCT, FIRMWARE_VERSION and FIRMWARE_ID build it
# for a firmware release (see docs/releasing.md).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/scripts/firmware-args.sh"
cd "$here"
source scripts/install-deps.sh
source scripts/common.sh

# The plain build of CMakePresets.json, the one ./test.sh makes and tests.
configure_preset plain "${firmware_args[@]}" > /dev/null
cmake --build --preset plain -j"$(nproc)" --target FirmwareUpdater FirmwareUpdaterDemo
exec build/bin/FirmwareUpdaterDemo "$@"
