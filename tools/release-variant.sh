#!/usr/bin/env bash
# Proves that a release build passes the same suite: an image that differs from
# the placeholder in everything (product, version, identifier, MIDI id, number
# and length of blocks), made by the placeholder's generator, built and tested
# in build-release/ through the README's own test command. The compiled JUCE
# modules come from the compiler cache, so only the image and what reads the
# build's values compile again. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build-release
c++ -std=c++17 -O1 -o build-release/MakePlaceholderImage tools/MakePlaceholderImage.cpp
build-release/MakePlaceholderImage --midi-id 0x0041 --id 0x20B314C5 --blocks 150 --payload 300 --seed 0x1D5EC0DE \
    build-release/Quartzline7-3.2.1.syx

FIRMWARE_IMAGE=build-release/Quartzline7-3.2.1.syx \
FIRMWARE_PRODUCT=Quartzline7 \
FIRMWARE_VERSION=3.2.1 \
FIRMWARE_ID=0x20B314C5 \
BUILD_DIR=build-release \
    ./test.sh "$@"
