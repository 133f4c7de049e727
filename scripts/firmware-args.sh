#!/usr/bin/env bash
# Sourced by run.sh and test.sh: turns the FIRMWARE_* environment variables a
# release build sets into CMake arguments (only those set; the others keep the
# build folder's cached values or the placeholder's defaults).
firmware_args=()
for name in FIRMWARE_IMAGE FIRMWARE_PRODUCT FIRMWARE_VERSION FIRMWARE_ID; do
    if [ -n "${!name:-}" ]; then
        value="${!name}"
        # A relative image path is meant from where the command was typed.
        if [ "$name" = FIRMWARE_IMAGE ] && [ "${value#/}" = "$value" ]; then
            value="$(cd "$(dirname "$value")" && pwd)/$(basename "$value")"
        fi
        firmware_args+=("-D$name=$value")
    fi
done
