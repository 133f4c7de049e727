#!/usr/bin/env bash
# Proves that a release build passes the tests that read the image: an image
# that differs from the placeholder in everything (product, version,
# identifier, MIDI id, number and length of blocks), made by the placeholder's
# generator with its mark then removed, built and tested in build-release/
# (the preset release-variant) through the README's own test command. The
# preset runs the tests labelled image, but the real-time check; the others
# see nothing of the image, and the plain build runs them. The compiled JUCE
# modules come from the compiler cache, so only the image and what reads the
# build's values compile again. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# The image's path, product, version and identifier are the preset's
# (CMakePresets.json, release-variant); its MIDI id and blocks are made here.
image="$(preset_value release-variant FIRMWARE_IMAGE)"
id="$(preset_value release-variant FIRMWARE_ID)"
[ -n "$image" ] && [ -n "$id" ] || { echo "release-variant: the preset release-variant names no image or identifier" >&2; exit 1; }
mkdir -p "$(dirname "$image")"
c++ -std=c++17 -O1 -I src -o "$(dirname "$image")/MakePlaceholderImage" tools/MakePlaceholderImage.cpp
"$(dirname "$image")/MakePlaceholderImage" --midi-id 0x0041 --id "$id" --blocks 150 --payload 300 --seed 0x1D5EC0DE \
    "$image"

# The generator marks every image it makes as a placeholder (the text in
# tools/FirmwareImageCheck.h at the start of the first data block's payload,
# byte 17: after the 9-byte erase command and the 8-byte block header), and a
# build carrying the mark never writes to a pedal. This run exists to prove the
# release-only paths, so the mark is overwritten with zero bytes, which are
# valid data. The image is for these tests only and is never shipped; the
# tests still never start the real program against a pedal.
mark="$(sed -n 's/^constexpr char mark\[\] = "\(.*\)";$/\1/p' tools/FirmwareImageCheck.h)"
mark_offset=17
if [ -z "$mark" ] || ! cmp -s -i "$mark_offset:0" -n "${#mark}" "$image" <(printf '%s' "$mark"); then
    echo "release-variant: the generated image does not carry the placeholder mark at byte $mark_offset" >&2
    exit 1
fi
head -c "${#mark}" /dev/zero | dd of="$image" bs=1 seek="$mark_offset" conv=notrunc status=none

# The preset's values, not any that the caller's environment holds.
unset FIRMWARE_IMAGE FIRMWARE_PRODUCT FIRMWARE_VERSION FIRMWARE_ID
PRESET=release-variant ./test.sh "$@"

# Both verdicts, the configure step's (packages' names) and the embedder's (the
# program's), must have seen a release.
grep -qx 'FIRMWARE_IS_PLACEHOLDER:INTERNAL=no' build-release/CMakeCache.txt \
    && grep -q 'const bool isPlaceholder = false;' build-release/generated/firmware/EmbeddedImage.cpp \
    || { echo "release-variant: the build took its image for a placeholder" >&2; exit 1; }
