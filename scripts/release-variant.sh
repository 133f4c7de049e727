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
# tools/FirmwareImageCheck.h, at its place in the first data block), and a
# build carrying the mark never writes to a pedal. This run exists to prove the
# release-only paths, so the mark is overwritten with zero bytes, which are
# valid data; where it lies is the generator's business, and the build's own
# verdict below says whether it is gone. The image is for these tests only and
# is never shipped; the tests still never start the real program against a
# pedal.
mark="$(sed -n 's/^constexpr char mark\[\] = "\(.*\)";$/\1/p' tools/FirmwareImageCheck.h)"
mark_at="$(grep -obaF -- "$mark" "$image" | head -1 | cut -d: -f1)"
[ -n "$mark" ] && [ -n "$mark_at" ] \
    || { echo "release-variant: the generated image does not carry the placeholder mark" >&2; exit 1; }
head -c "${#mark}" /dev/zero | dd of="$image" bs=1 seek="$mark_at" conv=notrunc status=none

# The preset's values, not any that the caller's environment holds.
unset FIRMWARE_IMAGE FIRMWARE_PRODUCT FIRMWARE_VERSION FIRMWARE_ID
PRESET=release-variant ./test.sh "$@"

# The build's verdict, as its release manifest carries it: the embedder's,
# which the manifest's writer has checked against the configure step's (the
# packages' names).
build_kind="$(sed -n 's/^build: //p' "$(preset_dir release-variant)/release-manifest.txt")"
[ "$build_kind" = release ] \
    || { echo "release-variant: the build took its image for a ${build_kind:-(no verdict)} build, not a release" >&2; exit 1; }
